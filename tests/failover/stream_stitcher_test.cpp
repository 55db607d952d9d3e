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
};

// The output may have begun a fraction of a second before the first measurement ended, which then tells a fraction of
// the stream's bitrate. An alignment made for that holds too little for a streak to reach past a burst of 24
// datagrams: it is made again once the whole bitrate is measured.
TEST(Stitching, TheAlignmentIsMadeAgainForTheBitrateMeasuredOverAWholeSecond) {
  for (const std::int64_t first_measured : {measured_bitrate / 4, measured_bitrate / 3}) {
    SCOPED_TRACE(first_measured);
    stitcher_rig rig;
    rig.stitcher.prepare(rig.round(first_measured));
    ASSERT_TRUE(rig.stitcher.fits(rig.round(first_measured)));

    EXPECT_FALSE(rig.stitcher.fits(rig.round(measured_bitrate)));
    rig.stitcher.prepare(rig.round(measured_bitrate));
    EXPECT_TRUE(rig.stitcher.fits(rig.round(measured_bitrate)));
  }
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
