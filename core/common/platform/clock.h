// The operating system's monotonic counter, its calendar and its sleep.
#pragma once

#include <cstdint>
#include <ctime>

namespace ulvo::platform {

// Counts from a fixed point well before the library was loaded.
std::int64_t counter_ticks();
std::int64_t counter_frequency();

std::tm local_time(std::time_t time);

// On Windows the wait is alertable, so a completion routine may end it early.
void sleep_ms(int milliseconds);

}  // namespace ulvo::platform
