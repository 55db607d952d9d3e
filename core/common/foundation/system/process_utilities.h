// Starting the companion program, and names of the running one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ulvo {

namespace Utils::System {

// Starts the program "Ulvo" of the current directory and does not wait for it. `command` is its whole
// command line, so the first word is the name it sees as its own. No shell is involved.
bool SystemCall(const std::string& command);

}  // namespace Utils::System

// Makes any text exactly one word of a command line. Percent signs are left out and double quotes become spaces.
std::string quote_argument(std::string_view text);

// The directory of the running program's file, without a final separator.
std::optional<std::string> module_directory();

// Empty when unknown.
std::string computer_name();

// Digits drawn from rand(), then the suffix. Not hard to guess.
std::string make_random_name(std::string_view suffix);

}  // namespace ulvo
