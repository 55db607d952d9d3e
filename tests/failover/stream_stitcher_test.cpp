#include "failover/stitching/stream_stitcher.h"

#include <gmock/gmock.h>

#include "failover/merging/failover_settings.h"

namespace ulvo::testing {
namespace {

constexpr std::int64_t stream_bitrate = 4'000'000;
// What a level measures of that stream, its peak and a fifth over it, once it has seen a whole second of output.
constexpr std::int64_t measured_bitrate = stream_bitrate + stream_bitrate / 5;

struct stitcher_rig {
  failover_settings settings{.name = "rig", .mode = failover_mode::merge_all, .latency_ms = 1000};
  candidate_map candidates;
  stream_stitcher stitcher;

  level_round round(std::int64_t bitrate, std::int64_t mean_bytes = datagram_bytes) {
    return {.settings = settings,
            .candidates = candidates,
            .method = classification_method::ts_content,
            .effective_bitrate = bitrate,
            .mean_datagram_bytes = mean_bytes};
  }
  // As measured over a part of a second of output only.
  level_round partial_round(std::int64_t bitrate) {
    level_round partial = round(bitrate);
    partial.bitrate_measured_whole = false;
    return partial;
  }
};

// The output may have begun a fraction of a second before the first measurement ended, which then tells a fraction of
// the stream's bitrate. An alignment made for that holds too little for a streak to reach past a burst of 24
// datagrams, and even one made for half or three quarters of it holds a streak short of the span it is made for: it
// is made again for the first bitrate measured over a whole second. After that, a peak that rises within twice that,
// as where a member hands over its backlog at once, leaves it as it is.
TEST(Stitching, TheAlignmentIsMadeAgainForTheFirstBitrateMeasuredOverAWholeSecond) {
  for (const std::int64_t first_measured :
       {measured_bitrate / 4, measured_bitrate / 3, measured_bitrate / 2, measured_bitrate * 3 / 4}) {
    SCOPED_TRACE(first_measured);
    stitcher_rig rig;
    rig.stitcher.prepare(rig.partial_round(first_measured));
    ASSERT_TRUE(rig.stitcher.fits(rig.partial_round(first_measured)));

    EXPECT_FALSE(rig.stitcher.fits(rig.round(measured_bitrate)));
    rig.stitcher.prepare(rig.round(measured_bitrate));
    EXPECT_TRUE(rig.stitcher.fits(rig.round(measured_bitrate)));
    EXPECT_TRUE(rig.stitcher.fits(rig.round(2 * measured_bitrate)));
  }
  // Made for more than the whole second's bitrate, as where nothing was measured yet, it holds it.
  stitcher_rig rig;
  rig.stitcher.prepare(rig.partial_round(2 * measured_bitrate));
  EXPECT_TRUE(rig.stitcher.fits(rig.round(measured_bitrate)));
}

// It is made for twice the bitrate measured: a peak that grows within that, or datagrams cut a little shorter, leave
// it as it is. Datagrams of one packet each are seven times as many at the same bitrate.
TEST(Stitching, TheAlignmentHoldsWhatTheStreamGrowsToWithinTwiceItsBitrate) {
  stitcher_rig rig;
  rig.stitcher.prepare(rig.round(measured_bitrate));

  EXPECT_TRUE(rig.stitcher.fits(rig.round(2 * measured_bitrate)));
  EXPECT_TRUE(rig.stitcher.fits(rig.round(measured_bitrate, static_cast<std::int64_t>(6 * ts_packet_size))));
  EXPECT_FALSE(rig.stitcher.fits(rig.round(measured_bitrate, static_cast<std::int64_t>(ts_packet_size))));
  EXPECT_FALSE(stream_stitcher().fits(rig.round(measured_bitrate)));
}

}  // namespace
}  // namespace ulvo::testing
