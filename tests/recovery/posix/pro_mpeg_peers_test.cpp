// The column and row FEC receiver against the parity that other programs make.
#include <gmock/gmock.h>

#include <algorithm>

#include "recovery/pro_mpeg_streams.h"
#include "support/posix/fec_streams.h"

namespace ulvo::testing {
namespace {

// Each set of losses meets a new receiver, so no state carries over from one to the next.
void expect_repairs(datagram_list stream) {
  constexpr size_t compared = 200;
  // The packets beyond those compared push out output that lags after the last loss, 160. If the
  // stream were too short, first_media would pad both sides with empty packets and hide missing
  // output.
  ASSERT_GT(std::ranges::count_if(stream, std::not_fn(is_parity)), compared + 75);
  for (byte_vector& packet : stream) packet[1] &= 0x7F;  // parity does not cover the marker bit

  const auto expect_repair = [&](const std::set<size_t>& lost) {
    SCOPED_TRACE(*lost.begin());
    pro_mpeg_receiver_fec receiver(0, 1500);
    EXPECT_TRUE(first_media(received_by(receiver, without(stream, lost)), compared) == first_media(stream, compared));
    EXPECT_EQ(receiver.statistics().recovered, lost.size());
  };
  expect_repair({100, 101, 106, 107, 112, 150, 155, 160});

  // Bit 0x40 of byte 24 marks row parity. The lambda holds the stream by reference, so the calls
  // below have only columns to repair with.
  std::erase_if(stream, [](const byte_vector& packet) { return is_parity(packet) && (packet[24] & 0x40) != 0; });
  for (size_t first_loss = 100; first_loss < 125; ++first_loss) expect_repair({first_loss});
  expect_repair({110, 111, 112, 113, 114, 160});
}

TEST(ProMpegPeers, RepairsWithParityFromFfmpeg) { expect_repairs(fec_stream_from_ffmpeg()); }

TEST(ProMpegPeers, RepairsWithParityFromGStreamer) { expect_repairs(fec_stream_from_gstreamer()); }

}  // namespace
}  // namespace ulvo::testing
