#include <gtest/gtest.h>

#include "packets.h"
#include "support/fixtures.h"
#include "support/manual_clock.h"
#include "ts/rate/ts_bitrate_estimator.h"

namespace ulvo::testing {
namespace {

/// The rate of one packet every 100 ms.
constexpr std::uint32_t packet_rate = 188 * 8 * 10;

class BitrateEstimator : public ::testing::Test {
 protected:
  /// Buffers 100 ms apart, each a PCR and some null packets.
  bitrate_estimate feed(ts_bitrate_estimator& estimator, int buffers, int packets_each) {
    bitrate_estimate estimate;
    while (buffers-- > 0) {
      byte_vector bytes;
      for (int i = 1; i < packets_each; ++i) bytes = bytes + plain_packet(ts_null_pid);
      clock.advance_ms(100);
      pcr = (pcr + 9000) % ts_clock_modulus;
      estimate = estimator.update(bytes + pcr_packet(0x100, pcr, cc++), now_ms());
    }
    return estimate;
  }

  manual_clock clock;
  std::int64_t pcr = ts_clock_modulus - 50'000;
  unsigned cc = 0;
};

TEST_F(BitrateEstimator, GivesTheMuxRateOfAnEncodedStream) {
  ts_bitrate_estimator estimator;
  const byte_vector stream = clip();
  bitrate_estimate estimate;
  for (byte_reader rest(stream); !rest.empty(); clock.advance_ms(1)) {
    estimate = estimator.update(rest.block_at_most(ts_datagram_size).rest(), now_ms());
  }
  EXPECT_NEAR(estimate.bits_per_second, 2'000'000, 2000);
}

TEST_F(BitrateEstimator, HoldsItsEstimateUntilANewRateIsConfirmed) {
  ts_bitrate_estimator estimator({.confirmations_needed = 2});
  EXPECT_EQ(feed(estimator, 11, 1).bits_per_second, 0U);
  EXPECT_EQ(feed(estimator, 1, 1).bits_per_second, packet_rate);
  EXPECT_TRUE(feed(estimator, 11, 2).unsettled);
  EXPECT_EQ(feed(estimator, 11, 2).bits_per_second, packet_rate);
  EXPECT_EQ(feed(estimator, 11, 2).bits_per_second, 2 * packet_rate);

  ts_bitrate_estimator cautious({.confirmations_needed = 1, .hold_first = true});
  EXPECT_EQ(feed(cautious, 12, 1).bits_per_second, 0U);
  EXPECT_EQ(feed(cautious, 11, 1).bits_per_second, packet_rate);
}

TEST_F(BitrateEstimator, StartsAgainAfterLossAJumpOrAPause) {
  const std::function<void()> upsets[] = {[&] { ++cc; }, [&] { pcr -= 20'000; }, [&] { pcr += 180'000; },
                                          [&] { clock.advance_ms(401); }};
  for (const auto& upset : upsets) {
    ts_bitrate_estimator estimator;
    ASSERT_EQ(feed(estimator, 12, 1).bits_per_second, packet_rate);
    upset();
    EXPECT_EQ(feed(estimator, 1, 1).bits_per_second, 0U);

    estimator.update(pcr_packet(0x200, pcr + 100'000), now_ms());
    EXPECT_EQ(feed(estimator, 11, 1).bits_per_second, packet_rate * 12 / 11) << "another program's clock is ignored";
  }
}

TEST_F(BitrateEstimator, MovesToTheByteRateWhenPcrsStop) {
  ts_bitrate_estimator estimator;
  feed(estimator, 12, 5);
  bitrate_estimate estimate;
  for (int i = 0; i < 50; ++i) {
    clock.advance_ms(100);
    estimate = estimator.update(plain_packet(ts_null_pid), now_ms());
  }
  EXPECT_TRUE(estimate.unsettled);
  EXPECT_NEAR(estimate.bits_per_second, packet_rate, 1);
}

TEST(RatesDiffer, DoesNotOverflow) {
  EXPECT_TRUE(rates_differ(4'000'000'000, 2'000'000'000));
  EXPECT_FALSE(rates_differ(4'000'000'000, 4'000'040'000));
  EXPECT_TRUE(rates_differ_fine(4'000'000'000, 4'000'040'000));
}

TEST(RateMeter, ReadsEarlyWithAFloorAndThenByWindow) {
  manual_clock clock;
  rate_meter meter(1000);
  meter.add(50'000);
  clock.advance_ms(40);
  EXPECT_EQ(meter.rate_per(1000), 500'000U);
  meter.add(950'000);
  clock.advance_ms(1460);
  EXPECT_EQ(meter.rate_per(1000), 666'666U);
  clock.advance_ms(1000);
  EXPECT_EQ(meter.bits_per_second(), 8 * 666'666U);
  clock.advance_ms(1);
  EXPECT_EQ(meter.rate_per(1000), 0U);
}

}  // namespace
}  // namespace ulvo::testing
