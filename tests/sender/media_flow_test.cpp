// One connection's media, handed the time by the test.
#include "support/sender/media/media_flow.h"

#include <gtest/gtest.h>

#include "support/fixtures.h"
#include "support/sender/codec/packet_header.h"

namespace ulvo::testing::sending {
namespace {

using namespace std::chrono_literals;

struct sent_packet {
  bool parity;
  std::uint32_t timestamp;
};

// A flow that has fallen behind sends its debt in one tick. Making a block's parity takes long under a sanitizer:
// a payload sent after it in the same tick carried the time from before, and looked that much later to the receiver,
// which gave up a loss in it before the parity that repairs it came.
TEST(MediaFlow, StampsThePayloadsAfterABlocksParityWithALaterTime) {
  constexpr std::uint32_t block = 20;
  sender_context context({.streams = {{.content = clip(), .bitrate = 8'000'000}},
                          .media = {.fec = {.code = sender_fec_code::gf16, .data_packets = block}}});
  const media_flow::time_point start{};
  media_flow flow(
      context,
      {.content = &context.streams.front(), .ssrc = 7, .payload_size = 1316, .fec = context.settings.media.fec}, start);
  std::vector<sent_packet> sent;
  const media_sink record = [&](const media_packet& packet) {
    const std::optional<packet_header> header = read_header(packet.bytes);
    ASSERT_TRUE(header);
    sent.push_back({.parity = !packet.payload_index, .timestamp = header->timestamp});
  };
  // 100 ms of debt at 8 Mbit/s is some 76 payloads, several blocks.
  for (const auto now : {start, start + 100ms, start + 101ms, start + 102ms, start + 103ms}) {
    flow.advance([now] { return now; }, record);
  }

  std::size_t blocks = 0;
  for (std::size_t at = 1; at < sent.size(); ++at) {
    if (!sent[at - 1].parity || sent[at].parity) continue;
    ++blocks;
    EXPECT_GT(sent[at].timestamp, sent[at - 1 - context.settings.media.fec.parity_packets].timestamp)
        << "the payload after the parity of block " << blocks;
  }
  EXPECT_GE(blocks, 3U);
}

// A flow that has fallen behind sends up to 64 payloads in a tick, which can take long on a busy machine. Stamped with
// the tick's start, the last of them looked that much later to the receiver, which gave up losses among them too early.
TEST(MediaFlow, StampsEachPayloadWithTheTimeThatItLeavesAt) {
  sender_context context({.streams = {{.content = clip(), .bitrate = 8'000'000}}});
  media_flow::time_point now{};
  media_flow flow(context, {.content = &context.streams.front(), .ssrc = 7, .payload_size = 1316}, now);
  std::vector<std::uint32_t> stamps;
  const media_sink record = [&](const media_packet& packet) {
    const std::optional<packet_header> header = read_header(packet.bytes);
    ASSERT_TRUE(header);
    stamps.push_back(header->timestamp);
  };
  flow.advance([&] { return now; }, record);
  now += 100ms;
  // Each payload takes a millisecond to leave.
  flow.advance([&] { return now += 1ms; }, record);

  ASSERT_GT(stamps.size(), 10U);
  constexpr std::uint32_t millisecond_at_90_khz = 90;
  for (std::size_t at = 2; at < stamps.size(); ++at) {
    EXPECT_EQ(stamps[at] - stamps[at - 1], millisecond_at_90_khz) << "payload " << at;
  }
}

}  // namespace
}  // namespace ulvo::testing::sending
