// The RIST simple-profile source against other programs' senders, over a lossy link.
#include "../../udp/rtp_rig.h"
#include "foundation/time/clock.h"
#include "inputs/rist/rist_source.h"
#include "support/posix/child_process.h"
#include "support/posix/stream_feed.h"
#include "support/sender/udp_relay.h"

namespace ulvo::testing {
namespace {

using command_line = std::vector<std::string>;

// Runs another program's sender between a feed and a relay that drops chosen datagrams, and
// expects the source to deliver the stream byte for byte. The command is given the port to read
// from and the port to send to.
void expect_exact_stream(const std::function<command_line(std::string input, std::string output)>& sender_command) {
  // Positions in the order in which the relay forwards: single losses, a run of five from 60 to
  // 64, and two with one datagram between them.
  const std::set<std::uint64_t> lost{20, 60, 61, 62, 63, 64, 100, 130, 132, 200, 250};
  source_rig<rist_source> rig(rist_settings{.latency_ms = 2000, .delay_mode = rist_delay_mode::full_latency});
  ASSERT_TRUE(rig.start());

  const std::uint16_t link_port = free_ports();
  const auto above = [](std::uint16_t port, int offset) { return static_cast<std::uint16_t>(port + offset); };
  const udp_relay media({.port = link_port, .target_port = rig.port, .to_target = {.drop_indices = lost}});
  // RTCP uses the port above that of the media, and its relay drops nothing.
  const udp_relay rtcp({.port = above(link_port, 1), .target_port = above(rig.port, 1)});
  const std::uint16_t input_port = above(link_port, 4);
  const child_process sender(sender_command(std::to_string(input_port), std::to_string(link_port)));
  // Datagrams fed before the program has bound its port would be lost ahead of the link, where no
  // request can recover them.
  ASSERT_TRUE(rig.run_until([&] { return is_udp_port_bound(input_port); })) << sender.errors();
  const auto ready = now_ms() + 1000;
  ASSERT_TRUE(rig.run_until([&] { return now_ms() > ready; }));

  byte_vector stream = clip();
  // Exactly 350 datagrams, so that even the last listed position, 250, is passed and each drop
  // counted below takes place.
  stream.resize(350 * ts_datagram_size);
  const stream_feed feed(stream, input_port);
  EXPECT_TRUE(rig.run_until([&] { return rig.owner.count() >= 350; })) << sender.errors();
  EXPECT_TRUE(same_bytes(rig.owner.stream(), stream));
  EXPECT_EQ(media.to_target().counters.dropped, lost.size());
  EXPECT_GT(rig.statistics().recovery.arq_recovered, 0U);
}

TEST(RistSimplePeers, ReceivesFromRistsender) {
  expect_exact_stream([](const std::string& input, const std::string& output) -> command_line {
    // Profile 0 is the simple one, and the @ makes the program listen on the address.
    return {"ristsender", "-p", "0", "-i", "udp://@127.0.0.1:" + input, "-o", "rist://127.0.0.1:" + output};
  });
}

TEST(RistSimplePeers, ReceivesFromGStreamer) {
  expect_exact_stream([](const std::string& input, const std::string& output) -> command_line {
    return {"gst-launch-1.0",
            "udpsrc",
            "address=127.0.0.1",
            "port=" + input,
            "caps=video/mpegts,systemstream=true,packetsize=188",
            "!",
            "rtpmp2tpay",
            "!",
            "ristsink",
            "address=127.0.0.1",
            "port=" + output};
  });
}

}  // namespace
}  // namespace ulvo::testing
