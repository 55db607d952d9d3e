#include "platform/clock.h"

#include <windows.h>

// Needs the types of windows.h.
#include <mmsystem.h>

#include <algorithm>

#include "platform/tick_extender.h"

namespace ulvo::platform {
namespace {

constexpr DWORD first_version_with_steady_counter = 6;
constexpr std::int64_t multimedia_timer_frequency = 1000;
constexpr UINT timer_resolution_ms = 2;

// The default resolution of about 16 ms would stretch every 1 ms sleep of the packet path.
class timer_resolution_holder {
 public:
  timer_resolution_holder() noexcept { timeBeginPeriod(timer_resolution_ms); }
  ~timer_resolution_holder() { timeEndPeriod(timer_resolution_ms); }
  timer_resolution_holder(const timer_resolution_holder&) = delete;
  timer_resolution_holder& operator=(const timer_resolution_holder&) = delete;
};

const timer_resolution_holder held_while_loaded;

bool high_resolution_counter_available() {
  static const bool available = [] {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    return GetVersionExA(&version) && version.dwMajorVersion >= first_version_with_steady_counter;
  }();
  return available;
}

}  // namespace

std::int64_t counter_ticks() {
  if (!high_resolution_counter_available()) {
    thread_local tick_extender multimedia_timer;
    return multimedia_timer.extend(timeGetTime());
  }
  LARGE_INTEGER ticks{};
  QueryPerformanceCounter(&ticks);
  return ticks.QuadPart;
}

std::int64_t counter_frequency() {
  if (!high_resolution_counter_available()) return multimedia_timer_frequency;
  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);
  return frequency.QuadPart;
}

std::tm local_time(std::time_t time) {
  std::tm parts{};
  localtime_s(&parts, &time);
  return parts;
}

void sleep_ms(int milliseconds) { SleepEx(static_cast<DWORD>(std::max(milliseconds, 0)), TRUE); }

}  // namespace ulvo::platform
