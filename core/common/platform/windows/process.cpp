#include "platform/process.h"

#include <windows.h>

#include <array>

namespace ulvo::platform {

int current_process_id() { return static_cast<int>(GetCurrentProcessId()); }

std::optional<std::string> executable_directory() {
  std::array<char, MAX_PATH> buffer{};
  const DWORD length = GetModuleFileNameA(nullptr, buffer.data(), MAX_PATH);
  if (length == 0 || length == MAX_PATH) return std::nullopt;
  const std::string path(buffer.data(), length);
  return path.substr(0, path.rfind('\\'));
}

std::string computer_name() {
  std::array<char, MAX_COMPUTERNAME_LENGTH + 1> name{};
  auto size = static_cast<DWORD>(name.size());
  return GetComputerNameA(name.data(), &size) ? name.data() : "";
}

void write_debugger_output(const char* text) { OutputDebugStringA(text); }

std::error_code start_process(const std::string& program, const std::string& command_line) {
  std::string writable_line = command_line;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessA(program.c_str(), writable_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &started)) {
    return {static_cast<int>(GetLastError()), std::system_category()};
  }
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return {};
}

}  // namespace ulvo::platform
