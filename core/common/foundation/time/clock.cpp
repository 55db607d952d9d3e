#include "foundation/time/clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>

#include "foundation/code_layout.h"
#include "platform/clock.h"

namespace ulvo {
namespace {

constinit std::atomic<const tick_source*> replacement{nullptr};

ULVO_HOT const tick_source& current_source() {
  if (const tick_source* source = replacement.load(std::memory_order_acquire)) return *source;
  static const tick_source system{.read = platform::counter_ticks, .ticks_per_second = platform::counter_frequency()};
  return system;
}

// POSIX counts nanoseconds, and Windows mostly steps of 100 ns.
constexpr std::int64_t nanoseconds = 1'000'000'000;
constexpr std::int64_t steps_of_100ns = 10'000'000;

// The packet path reads the clock several times a packet. Dividing by a constant is a multiplication, a fraction of
// the time that a division by a frequency known only at run time takes.
template <std::int64_t UnitsPerSecond>
ULVO_HOT std::int64_t now_in() {
  const tick_source& source = current_source();
  const std::int64_t ticks = source.read();
  switch (source.ticks_per_second) {
    case nanoseconds: return convert_ticks(ticks, nanoseconds, UnitsPerSecond);
    case steps_of_100ns: return convert_ticks(ticks, steps_of_100ns, UnitsPerSecond);
    default: return convert_ticks(ticks, source.ticks_per_second, UnitsPerSecond);
  }
}

}  // namespace

void set_tick_source(const tick_source* source) { replacement.store(source, std::memory_order_release); }

std::int64_t monotonic_ticks() { return current_source().read(); }

ULVO_HOT std::int64_t ticks_per_second() { return current_source().ticks_per_second; }

ULVO_HOT std::int64_t now_ms() { return now_in<ms_per_second>(); }

ULVO_HOT std::int64_t now_90khz() { return now_in<ticks_90khz_per_second>(); }

std::uint32_t tick_count_ms() { return static_cast<std::uint32_t>(now_ms()); }

std::int64_t unix_time_now() { return std::time(nullptr); }

std::int64_t unix_time_fixed16() {
  constexpr std::int64_t fixed16_per_second = 1 << 16;
  const auto since_1970 = std::chrono::system_clock::now().time_since_epoch();
  return convert_ticks(std::chrono::floor<std::chrono::milliseconds>(since_1970).count(), ms_per_second,
                       fixed16_per_second);
}

void sleep_ms(int milliseconds) { platform::sleep_ms(milliseconds); }

void sleep_1ms() { sleep_ms(1); }

void sleep_90khz(int duration) { sleep_ms(std::max(static_cast<int>(duration / ticks_90khz_per_ms), 1)); }

}  // namespace ulvo
