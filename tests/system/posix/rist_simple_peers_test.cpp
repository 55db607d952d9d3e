// Other programs' RIST simple-profile and RTP senders, through ulvo_accept and over a lossy link.
#include <gmock/gmock.h>

#include "support/loopback_socket.h"
#include "support/ports.h"
#include "support/posix/child_process.h"
#include "support/posix/stream_feed.h"
#include "support/sender/udp_relay.h"
#include "system/receiver.h"

namespace ulvo::testing {
namespace {

constexpr std::size_t datagram_size = 1316;
constexpr std::size_t rtp_header_size = 12;

std::uint16_t above(std::uint16_t port, int offset) { return static_cast<std::uint16_t>(port + offset); }

class RistSimplePeers : public ::testing::Test {
 protected:
  void accept(std::int32_t latency_mode) {
    ASSERT_EQ(ulvo_configure_error_correction(client_, 2000, latency_mode, ULVO_FEC_OFF, 0, 0, 0, 0, 0, 0, ULVO_ARQ_ON),
              ULVO_OK);
    ASSERT_EQ(ulvo_configure_local_nic(client_, "127.0.0.1", 0), ULVO_OK);
    ASSERT_EQ(ulvo_accept(client_, port_, client_.callbacks(), 0, ULVO_ACCEPT_RIST_SIMPLE), ULVO_OK);
  }

  void expect_exact_stream_through(const child_process& sender) {
    // Nothing reveals the loss of the first packet or of the last few.
    const std::set<std::uint64_t> lost{20, 60, 61, 62, 63, 64, 100, 130, 132, 200, 250};
    media_.set_conditions({.drop_indices = lost}, {});
    byte_vector stream = clip();
    stream.resize(350 * datagram_size);

    ASSERT_TRUE(wait_until([&] { return is_udp_port_bound(input_port_); })) << sender.errors();
    const stream_feed feed(stream, input_port_);
    ASSERT_TRUE(client_.wait_for_status(ULVO_STATUS_CONNECTED)) << sender.errors();
    EXPECT_TRUE(same_bytes(client_.read(stream.size()), stream));
    EXPECT_EQ(media_.to_target().counters.dropped, lost.size());
    EXPECT_TRUE(wait_until([&] { return query_statistics(client_).correction.arq_recovered > 0; }));
  }

  const std::uint16_t port_ = free_ports();
  const std::uint16_t link_port_ = above(port_, 2);
  const std::uint16_t input_port_ = above(port_, 4);
  const std::string link_ = "127.0.0.1:" + std::to_string(link_port_);
  udp_relay media_{{.port = link_port_, .target_port = port_, .keep_datagrams = true}};
  udp_relay rtcp_{{.port = above(link_port_, 1), .target_port = above(port_, 1)}};
  receiver client_;
};

TEST_F(RistSimplePeers, RistsenderArrivesByteForByte) {
  accept(ULVO_LATENCY_INCREASING);
  const child_process sender(
      {"ristsender", "-p", "0", "-i", "udp://@127.0.0.1:" + std::to_string(input_port_), "-o", "rist://" + link_});
  // It sends no media until it has heard from us.
  ASSERT_TRUE(wait_until([&] { return rtcp_.from_target().counters.offered > 2; })) << sender.errors();
  expect_exact_stream_through(sender);
}

// Before the sender, a stranger sends one packet of transport stream and then fifty of junk, in sequence: neither its
// stream nor its junk may be taken, and the sender that comes after it must be.
TEST_F(RistSimplePeers, RistsenderArrivesByteForByteAfterAStrangersPackets) {
  accept(ULVO_LATENCY_INCREASING);
  loopback_socket stranger;
  byte_vector packet = from_hex("80 21 0100 00000000 4D2C0000");
  const byte_vector stream = clip();
  packet.insert(packet.end(), stream.begin(), stream.begin() + datagram_size);
  for (std::uint16_t i = 0; i <= 50; ++i) {
    packet[3] = static_cast<std::uint8_t>(i);  // The sequence number, from 0x100.
    if (i > 0) {
      const byte_vector junk = seeded_bytes(datagram_size, i);
      std::ranges::copy(junk, packet.begin() + rtp_header_size);
    }
    stranger.socket.send_to(asio::buffer(packet), {asio::ip::address_v4::loopback(), port_});
  }
  const child_process sender(
      {"ristsender", "-p", "0", "-i", "udp://@127.0.0.1:" + std::to_string(input_port_), "-o", "rist://" + link_});
  ASSERT_TRUE(wait_until([&] { return rtcp_.from_target().counters.offered > 2; })) << sender.errors();
  expect_exact_stream_through(sender);
}

TEST_F(RistSimplePeers, GStreamerArrivesByteForByte) {
  // Its first RTCP comes after its first media, which only the full latency keeps until then.
  accept(ULVO_LATENCY_STATIC);
  const child_process sender({"gst-launch-1.0", "udpsrc", "address=127.0.0.1", "port=" + std::to_string(input_port_),
                              "caps=video/mpegts,systemstream=true,packetsize=188", "!", "rtpmp2tpay", "!", "ristsink",
                              "address=127.0.0.1", "port=" + std::to_string(link_port_)});
  ASSERT_TRUE(sender.wait_for_text("Setting pipeline to PLAYING")) << sender.errors();
  expect_exact_stream_through(sender);
}

TEST_F(RistSimplePeers, PlainRtpFromFfmpegArrivesWithoutItsReports) {
  accept(ULVO_LATENCY_STATIC);
  run({"ffmpeg", "-v", "error", "-nostdin", "-readrate", "4", "-i", clip_path().string(), "-an", "-c:v", "copy", "-f",
       "rtp_mpegts", "-rtp_muxer_options", "ssrc=4661", "rtp://" + link_});
  ASSERT_TRUE(
      wait_until([&] { return rtcp_.to_target().counters.offered > 0 && media_.to_target().counters.offered > 50; }));

  byte_vector sent;
  for (const octets& packet : media_.to_target().datagrams) {
    sent.insert(sent.end(), packet.begin() + rtp_header_size, packet.end());
  }
  ASSERT_TRUE(client_.wait_for_status(ULVO_STATUS_CONNECTED));
  const byte_vector received = client_.read(sent.size());
  ASSERT_GE(received.size(), sent.size());
  EXPECT_TRUE(same_bytes(byte_view(received).first(sent.size()), sent));
}

}  // namespace
}  // namespace ulvo::testing
