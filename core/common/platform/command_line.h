// Splits a command line as a Windows program splits its own, so that one text means the same everywhere.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ulvo::platform {

// Blanks outside double quotes separate words. Backslashes are literal except in front of a double
// quote, where each pair stands for one and an odd one makes the quote literal.
std::vector<std::string> split_command_line(std::string_view line);

}  // namespace ulvo::platform
