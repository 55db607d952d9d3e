// The running process: its id, its program file, its machine's name, its debugger, and starting others.
#pragma once

#include <optional>
#include <string>
#include <system_error>

namespace ulvo::platform {

int current_process_id();

// Without a final separator.
std::optional<std::string> executable_directory();

// Empty when the system does not tell.
std::string computer_name();

// Linux has no such channel, so nothing happens there.
void write_debugger_output(const char* text);

// Starts `program`, a file of the current directory, and does not wait for it. No shell is involved and
// no handle is inherited. As on Windows, the command line begins with the name that the program sees
// as its own.
std::error_code start_process(const std::string& program, const std::string& command_line);

}  // namespace ulvo::platform
