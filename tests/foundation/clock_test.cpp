/*
 * Checks the clock, timestamp and random functions against values worked out by hand. The clocks
 * share one tick source for the whole process: manual_clock or set_tick_source() replaces it, and
 * now_ms(), now_90khz() and tick_count_ms() follow. A test that measures real time therefore needs
 * such a replacement to have ended before it.
 */
#include "foundation/time/clock.h"

#include <gmock/gmock.h>

#include <set>

#include "foundation/system/random.h"
#include "foundation/time/utc_timestamp.h"
#include "platform/tick_extender.h"
#include "support/manual_clock.h"

namespace ulvo::testing {
namespace {

using namespace std::chrono_literals;

TEST(Clock, ConvertsTicksExactlyAtAnyUptime) {
  // Results are cut, not rounded: 111 * 90'000 / 10'000'000 is 0.999 and gives 0, while 112 gives
  // 1.008 and so 1. The two large inputs times 90'000 no longer fit 64 bits, so multiplying first
  // in that width would overflow.
  EXPECT_EQ(convert_ticks(111, 10'000'000, 90'000), 0);
  EXPECT_EQ(convert_ticks(112, 10'000'000, 90'000), 1);
  EXPECT_EQ(convert_ticks(std::int64_t{1} << 50, 10'000'000, 90'000), 10'133'099'161'583);
  EXPECT_EQ(convert_ticks(std::int64_t{1} << 62, 1'000'000'000, 90'000), 415'051'741'658'464);
}

TEST(Clock, AllClocksFollowTheTickSource) {
  manual_clock clock(0xFFFF'FFFF);
  clock.advance_ms(6);
  // 89 ticks of 90 kHz are one short of a millisecond, so now_ms() stays at 2^32 + 5, of which
  // tick_count_ms() keeps the low 32 bits.
  clock.advance_90khz(89);
  EXPECT_EQ(now_ms(), 0x1'0000'0005);
  EXPECT_EQ(now_90khz(), 0x1'0000'0005 * 90 + 89);
  EXPECT_EQ(tick_count_ms(), 5U);
}

// The usual frequencies of the system's counters take a shorter road than the others.
TEST(Clock, ConvertsEveryCounterFrequencyAlike) {
  static constexpr std::int64_t ticks = (std::int64_t{1} << 50) + 123'456'789;
  static constexpr auto read = [] { return ticks; };
  static constexpr tick_source sources[] = {
      {.read = read, .ticks_per_second = 1'000'000'000},
      {.read = read, .ticks_per_second = 10'000'000},
      {.read = read, .ticks_per_second = 3'579'545},
  };
  for (const tick_source& source : sources) {
    SCOPED_TRACE(source.ticks_per_second);
    set_tick_source(&source);
    EXPECT_EQ(now_ms(), convert_ticks(ticks, source.ticks_per_second, 1000));
    EXPECT_EQ(now_90khz(), convert_ticks(ticks, source.ticks_per_second, 90'000));
  }
  // Ends the override, so that the next test can compare with the steady clock.
  set_tick_source(nullptr);
}

TEST(Clock, SystemClocksAgreeWithTheStandardLibrary) {
  const auto outer_start = std::chrono::steady_clock::now();
  const std::int64_t start_ms = now_ms();
  // 2700 ticks of 90 kHz are 30 ms; the bounds leave room for coarse system timers.
  sleep_90khz(30 * 90);
  const std::chrono::milliseconds elapsed(now_ms() - start_ms);
  EXPECT_GE(elapsed, 25ms);
  EXPECT_LE(elapsed, std::chrono::steady_clock::now() - outer_start + 20ms);
  EXPECT_NEAR(unix_time_fixed16() / 65536, unix_time_now(), 10);
}

TEST(Clock, ExtendsAWrappingCounter) {
  platform::tick_extender counter;
  EXPECT_EQ(counter.extend(4'294'967'290), 4'294'967'290);
  // 5 is less than the 2^32 - 6 before it, which counts as one wrap: 2^32 + 5.
  EXPECT_EQ(counter.extend(5), 4'294'967'301);
}

TEST(UtcTimestamp, AcceptsOnlyMomentsThatExist) {
  EXPECT_EQ(parse_utc_timestamp("2023-02-16T17:36:22.500Z and more"), utc_time(1'676'568'982'500ms));
  EXPECT_EQ(parse_utc_timestamp("2024-02-29T00:00:00.000Z"), utc_time(1'709'164'800s));
  for (const char* text : {"2023-02-29T00:00:00.000Z", "2023-01-01T24:00:00.000Z", "2023-01-01T00:00:00.1000Z",
                           "2023-01-01 00:00:00.000Z", "3001-01-01T00:00:00.000Z", "2023-01-01T00:00:00.000", ""}) {
    EXPECT_FALSE(parse_utc_timestamp(text)) << text;
  }
}

TEST(Random, CoversTheRangeWithBothEnds) {
  std::set<int> in_range;
  std::set<int> drawn;
  for (int i = 0; i < 1000; ++i) {
    in_range.insert(random_in_range(-1, 2));
    drawn.insert(startup_random_generator::draw());
  }
  // A set is sorted, so begin() and rbegin() below are the smallest and largest draws.
  EXPECT_THAT(in_range, ::testing::ElementsAre(-1, 0, 1, 2));
  EXPECT_GE(*drawn.begin(), 0);
  EXPECT_GT(*drawn.rbegin(), 1 << 30);
}

}  // namespace
}  // namespace ulvo::testing
