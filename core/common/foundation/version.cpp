#include "foundation/version.h"

#include <array>
#include <string_view>

namespace ulvo {
namespace {

constexpr std::string_view tag = "marvo_ver:";

// Joined at compile time, so that the binary holds the text in one piece.
constexpr auto tagged_text = [] {
  std::array<char, 64> text{};
  std::size_t length = 0;
  for (std::string_view piece : {tag.data(), version_major_text(), ".", version_minor_text(), ".", version_patch_text(),
                                 ".", version_build_text(), " ", platform_text()}) {
    for (char character : piece) text.at(length++) = character;
  }
  return text;
}();

}  // namespace

const char* version_full_text() { return tagged_text.data() + tag.size(); }

const char* version_tagged_text() { return tagged_text.data(); }

}  // namespace ulvo
