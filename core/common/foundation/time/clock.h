// Monotonic time, wall-clock time and sleeping. Every function may be called from any thread.
#pragma once

#include <cstdint>

namespace ulvo {

inline constexpr std::int64_t ms_per_second = 1000;
inline constexpr std::int64_t ticks_90khz_per_second = 90'000;
inline constexpr std::int64_t ticks_90khz_per_ms = ticks_90khz_per_second / ms_per_second;

// What stands behind all the monotonic clocks below. Tests replace it to move time without sleeping.
struct tick_source {
  std::int64_t (*read)();
  std::int64_t ticks_per_second;
};

// `source` must have static storage, as any thread may still be reading it. Null restores the system's.
void set_tick_source(const tick_source* source);

// ticks * units_per_second / frequency, exactly. Whole seconds are converted apart because the plain
// product overflows after a day of nanosecond ticks.
constexpr std::int64_t convert_ticks(std::int64_t ticks, std::int64_t frequency, std::int64_t units_per_second) {
  return ticks / frequency * units_per_second + ticks % frequency * units_per_second / frequency;
}

std::int64_t monotonic_ticks();
std::int64_t ticks_per_second();

// Counts from the machine's start, so 0 is free to mean "no time yet".
std::int64_t now_ms();
std::int64_t now_90khz();

// The low 32 bits of now_ms. It wraps after 49.7 days: compare two readings by their difference.
std::uint32_t tick_count_ms();

// Seconds since 1970, whole and with 16 fraction bits.
std::int64_t unix_time_now();
std::int64_t unix_time_fixed16();

// Sleeps take real time, whatever the tick source.
void sleep_ms(int milliseconds);
void sleep_1ms();
// Sleeps at least one millisecond.
void sleep_90khz(int duration);

}  // namespace ulvo
