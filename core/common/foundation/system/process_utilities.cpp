#include "foundation/system/process_utilities.h"

#include <cstdlib>

#include "foundation/log/log.h"
#include "platform/process.h"

namespace ulvo {

bool Utils::System::SystemCall(const std::string& command) {
  const std::error_code error = platform::start_process("Ulvo", command);
  if (error)
    ULVO_LOG_ERROR(log_module::general) << "Utils::System::SystemCall " << command << " FAILED " << error.value();
  return !error;
}

std::string quote_argument(std::string_view text) {
  std::string quoted = "\"";
  for (const char character : text) {
    if (character != '%') quoted += character == '"' ? ' ' : character;
  }
  // Undoubled, a final backslash would escape the closing quote.
  const std::size_t final_backslashes = quoted.size() - 1 - quoted.find_last_not_of('\\');
  return quoted.append(final_backslashes, '\\') + '"';
}

std::optional<std::string> module_directory() { return platform::executable_directory(); }

std::string computer_name() { return platform::computer_name(); }

std::string make_random_name(std::string_view suffix) {
  constexpr int numbers = 32;
  constexpr int values_per_number = 255;
  std::string name;
  for (int i = 0; i < numbers; ++i) name += std::to_string(std::rand() % values_per_number);
  return name.append(suffix);
}

}  // namespace ulvo
