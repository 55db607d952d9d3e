#include "platform/machine_load.h"

#include <windows.h>

namespace ulvo::platform {
namespace {

std::int64_t units_of(const FILETIME& time) { return std::int64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime; }

}  // namespace

std::optional<processor_times> read_processor_times() {
  FILETIME idle{};
  FILETIME kernel{};
  FILETIME user{};
  if (!GetSystemTimes(&idle, &kernel, &user)) return std::nullopt;
  return processor_times{.idle = units_of(idle), .kernel = units_of(kernel), .user = units_of(user)};
}

std::optional<memory_status> read_memory_status() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return std::nullopt;
  return memory_status{
      .total_bytes = status.ullTotalPhys,
      .available_bytes = status.ullAvailPhys,
      .load_percent = static_cast<double>(status.dwMemoryLoad),
  };
}

}  // namespace ulvo::platform
