/*
 * Compares sliding windows with a plain recomputation, and steps the bitrate meter and the timed
 * alerts through a manual clock. The clock moves only when a test advances it, so the rates and
 * the hold times come out exact. The last test covers the texts for status numbers, including
 * numbers that have no name.
 */
#include <gmock/gmock.h>

#include <deque>
#include <numeric>
#include <random>

#include "foundation/stats/bitrate_meter.h"
#include "foundation/stats/moving_nth_element.h"
#include "foundation/stats/moving_stats.h"
#include "foundation/status/alertable.h"
#include "foundation/status/connection_state.h"
#include "foundation/status/data_error.h"
#include "support/manual_clock.h"

namespace ulvo::testing {
namespace {

// Feeds the same samples to both windows and to a deque that is sorted anew at each step. The
// fixed seed makes a failure repeatable.
TEST(Windows, AgreeWithSortingTheLastSamples) {
  std::mt19937 random(1);
  for (const int capacity : {0, 1, 2, 7, 40}) {
    moving_nth_element<int> ranks(capacity);
    moving_stats<int> stats(capacity);
    std::deque<int> last;
    for (int step = 0; step < 400; ++step) {
      // Halfway through, a reset window must be like a new one, where each figure is 0.
      if (step == 200) {
        ranks.reset();
        stats.reset();
        last.clear();
        ASSERT_TRUE(ranks.is_empty());
        ASSERT_EQ(ranks.nth(0) + stats.min() + stats.max() + stats.mean() + stats.stddev(), 0);
      }
      // Few distinct values, with squares beyond 32 bits.
      const int sample = (static_cast<int>(random() % 21) - 10) * 50'000;
      ranks.add(sample);
      stats.add(sample);
      last.push_back(sample);
      // A capacity of 0 behaves like 1: the newest sample is always kept.
      if (std::ssize(last) > std::max(capacity, 1)) last.pop_front();

      std::vector<int> sorted(last.begin(), last.end());
      std::ranges::sort(sorted, std::greater{});
      const auto size = static_cast<int>(sorted.size());
      // Rank 0 is the largest sample. Ranks outside the window are clamped: -1 gives the largest,
      // `size` the smallest.
      for (int rank = -1; rank <= size; ++rank) ASSERT_EQ(ranks.nth(rank), sorted[std::clamp(rank, 0, size - 1)]);
      // Percentages are cut to a rank: with 7 samples, 33 percent is 231 / 100 = 2, the third
      // largest.
      ASSERT_EQ(ranks.nth_percent(33), sorted[size * 33 / 100]);
      ASSERT_EQ(ranks.nth_percent(100), sorted.back());
      ASSERT_EQ(ranks.is_full(), size >= capacity);
      ASSERT_EQ(stats.max(), sorted.front());
      ASSERT_EQ(stats.min(), sorted.back());

      const double mean = std::accumulate(sorted.begin(), sorted.end(), 0.0) / size;
      double squared_deviations = 0;
      for (const int value : sorted) squared_deviations += (value - mean) * (value - mean);
      ASSERT_NEAR(stats.mean(), mean, 1e-6);
      // Divides by the number of samples, not by one less.
      ASSERT_NEAR(stats.stddev(), std::sqrt(squared_deviations / size), 1e-2);
    }
  }
}

template <typename T>
void expect_extremes_are_ranked() {
  moving_stats<T> stats(3);
  // lowest() and not min(), which for double is the smallest positive number. Subtracting these
  // ends from each other to compare them would overflow the signed types.
  for (const T sample : {T{1}, std::numeric_limits<T>::lowest(), std::numeric_limits<T>::max()}) stats.add(sample);
  EXPECT_EQ(stats.min(), std::numeric_limits<T>::lowest());
  EXPECT_EQ(stats.max(), std::numeric_limits<T>::max());
}

TEST(Windows, RankTheEndsOfEveryType) {
  expect_extremes_are_ranked<int>();
  expect_extremes_are_ranked<std::int64_t>();
  expect_extremes_are_ranked<std::uint64_t>();
  expect_extremes_are_ranked<double>();
}

TEST(BitrateMeter, MeasuresBetweenUpdatesAtLeast100MsApart) {
  struct step {
    std::int64_t bytes, elapsed_ms;
    std::uint64_t rate;
  };
  manual_clock clock;
  bitrate_meter meter;
  // The first update only sets the starting point, so the 999 bytes never count. Then 125'000
  // bytes in 1 s are 1'000'000 bits/s, and 1 byte in 300 ms is 26.7, rounded to 27. After another
  // 99 ms the rate stays; 1 ms later the 100 bytes count as 8000, the -5 being ignored. The last
  // rate exceeds a signed 32-bit number.
  for (const auto& [bytes, elapsed_ms, rate] : {step{999, 0, 0},
                                                {125'000, 1000, 1'000'000},
                                                {1, 300, 27},
                                                {100, 99, 27},
                                                {-5, 1, 8000},
                                                {375'000'000, 1000, 3'000'000'000}}) {
    meter.add(bytes);
    clock.advance_ms(elapsed_ms);
    meter.update_now();
    EXPECT_EQ(meter.rate(), rate);
  }
  meter.reset();
  EXPECT_EQ(meter.rate() + meter.total(), 0U);
  meter.add(1000);
  // Unlike in a new meter, the first update after reset() already gives a rate: 1000 bytes in 1 s.
  meter.update(now_ms() + 1000);
  EXPECT_EQ(meter.rate(), 8000U);
}

// Inherits from alertable to reach its methods and to record the hooks, "+" for raised and "-" for
// cleared. An alert is held for 5 seconds.
class Alerts : public ::testing::Test, protected alertable {
 protected:
  static constexpr stream_health alert = stream_health::unrecovered_packets;

  Alerts() : alertable(5) {}

  void on_alert_raised(stream_health /*alert*/) override { hooks += '+'; }
  void on_alert_cleared(stream_health /*alert*/) override { hooks += '-'; }

  bool is_up_after(int elapsed_ms, bool condition) {
    clock.advance_ms(elapsed_ms);
    update_alert(condition, alert);
    return is_alert(alert);
  }

  manual_clock clock;
  std::string hooks;
};

TEST_F(Alerts, HoldFromTheLastSighting) {
  EXPECT_TRUE(is_up_after(0, true));
  EXPECT_FALSE(is_alert(stream_health::low_bitrate));
  // A second sighting calls no hook but restarts the hold: 4999 ms later the alert is still up,
  // and at 5000 ms it is cleared.
  EXPECT_TRUE(is_up_after(4000, true));
  EXPECT_TRUE(is_up_after(4999, false));
  EXPECT_FALSE(is_up_after(1, false));
  EXPECT_TRUE(is_up_after(0, true));
  // The clock went backwards, which clears the alert at once instead of prolonging the hold.
  EXPECT_FALSE(is_up_after(-1000, false));
  EXPECT_EQ(hooks, "+-+-");
}

TEST_F(Alerts, RaisedByHandStayUntilClearedAndResetIsSilent) {
  raise_alert(alert);
  EXPECT_TRUE(is_up_after(60'000, false));
  reset_alerts();
  EXPECT_FALSE(is_alert(alert));
  // Numbers wrap at 32, so 35 falls on the same alert as 3.
  update_alert(true, stream_health{32 + 3});
  EXPECT_TRUE(is_alert(alert));
  EXPECT_EQ(hooks, "++");
}

TEST(StatusNames, NumbersFromPeersThatHaveNoNameAreUnknown) {
  EXPECT_STREQ(error_code_name(97), "Muxing error");
  // These numbers lie before, between and after the named ones; each must give a text, as peers
  // may send any number.
  for (const int code : {-1, 9, 69, 96, 98}) EXPECT_STREQ(error_code_name(code), "Unknown");
  EXPECT_STREQ(error_code_name(error_code_map(1)), "No Source");
  EXPECT_EQ(error_code_map(8), data_error::unknown);

  EXPECT_STREQ(connection_state_name(connection_state::reconnecting), "Reconnecting");
  EXPECT_STREQ(connection_state_name(connection_state{4}), "Unknown");
  EXPECT_STREQ(stream_health_name(stream_health::not_rist), "Not RIST");
  EXPECT_STREQ(stream_health_name(stream_health::high_input_jitter), "High input jitter");
  EXPECT_STREQ(stream_health_name(stream_health{7}), "Unknown");
}

}  // namespace
}  // namespace ulvo::testing
