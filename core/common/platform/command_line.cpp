#include "platform/command_line.h"

#include <algorithm>

namespace ulvo::platform {
namespace {

constexpr std::string_view blanks = " \t";

std::string take_word(std::string_view& line) {
  std::string word;
  bool quoted = false;
  std::size_t backslashes = 0;
  for (; !line.empty(); line.remove_prefix(1)) {
    const char next = line.front();
    if (!quoted && blanks.find(next) != std::string_view::npos) break;
    if (next == '"') word.resize(word.size() - (backslashes + 1) / 2);
    if (next == '"' && backslashes % 2 == 0) {
      quoted = !quoted;
    } else {
      word += next;
    }
    backslashes = next == '\\' ? backslashes + 1 : 0;
  }
  return word;
}

}  // namespace

std::vector<std::string> split_command_line(std::string_view line) {
  std::vector<std::string> words;
  for (;;) {
    line.remove_prefix(std::min(line.find_first_not_of(blanks), line.size()));
    if (line.empty()) return words;
    words.push_back(take_word(line));
  }
}

}  // namespace ulvo::platform
