/*
 * Counts time in nanoseconds of the monotonic clock, so 2 s and 5 ns read as 2'000'000'005 ticks
 * and dividing a difference by the frequency gives seconds.
 */
#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace ulvo::platform {
namespace {
constexpr std::int64_t nanoseconds_per_second = 1'000'000'000;
}

std::int64_t counter_ticks() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * nanoseconds_per_second + now.tv_nsec;
}

std::int64_t counter_frequency() { return nanoseconds_per_second; }

// localtime_r fills our own record, so threads do not share a static one.
std::tm local_time(std::time_t time) {
  std::tm parts{};
  localtime_r(&time, &parts);
  return parts;
}

void sleep_ms(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // namespace ulvo::platform
