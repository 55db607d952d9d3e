// Other programs' RIST simple-profile and RTP senders, through ulvo_accept and over a lossy link.
#include <gmock/gmock.h>

#include <array>
#include <stop_token>
#include <thread>

#include "support/loopback_socket.h"
#include "support/ports.h"
#include "support/posix/child_process.h"
#include "support/posix/stream_feed.h"
#include "support/sender/udp_relay.h"
#include "system/receiver.h"
#include "wire/byte_reader.h"
#include "wire/byte_writer.h"

namespace ulvo::testing {
namespace {

constexpr std::size_t datagram_size = 1316;
constexpr std::size_t rtp_header_size = 12;
// Longer than the listener's latency: a sender silent for this long gives way to another.
constexpr std::chrono::milliseconds beyond_the_latency{2600};

// Whether any of the RTCP packets in a datagram asks for packets again (RFC 4585) or reports on a stream.
bool tells_of_the_stream(byte_view datagram) {
  for (std::size_t at = 0; at + 4 <= datagram.size(); at += 4 + 4 * std::size_t{reader_at(datagram, at + 2).u16_be()}) {
    const std::uint8_t type = datagram[at + 1];
    if (type == 205 || (type == 201 && (datagram[at] & 0x1F) != 0)) return true;
  }
  return false;
}

std::uint16_t above(std::uint16_t port, int offset) { return static_cast<std::uint16_t>(port + offset); }

class RistSimplePeers : public ::testing::Test {
 protected:
  void accept(std::int32_t latency_mode) {
    ASSERT_EQ(ulvo_configure_error_correction(client_, 2000, latency_mode, ULVO_FEC_OFF, 0, 0, 0, 0, 0, 0, ULVO_ARQ_ON),
              ULVO_OK);
    ASSERT_EQ(ulvo_configure_local_nic(client_, "127.0.0.1", 0), ULVO_OK);
    ASSERT_EQ(ulvo_accept(client_, port_, client_.callbacks(), 0, ULVO_ACCEPT_RIST_SIMPLE), ULVO_OK);
  }

  // After what a stranger had the listener deliver before the sender came. `midway` runs when half the stream has
  // been offered to the link.
  void expect_exact_stream_through(const child_process& sender, byte_view before = {},
                                   const std::function<void()>& midway = {}) {
    // Nothing reveals the loss of the first packet or of the last few.
    const std::set<std::uint64_t> lost{20, 60, 61, 62, 63, 64, 100, 130, 132, 200, 250};
    media_.set_conditions({.drop_indices = lost}, {});
    byte_vector stream = clip();
    stream.resize(350 * datagram_size);

    ASSERT_TRUE(wait_until([&] { return is_udp_port_bound(input_port_); })) << sender.errors();
    const stream_feed feed(stream, input_port_);
    if (midway) {
      ASSERT_TRUE(wait_until([&] { return media_.to_target().counters.offered > 175; }));
      midway();
    }
    ASSERT_TRUE(client_.wait_for_status(ULVO_STATUS_CONNECTED)) << sender.errors();
    byte_vector expected(before.begin(), before.end());
    expected.insert(expected.end(), stream.begin(), stream.end());
    EXPECT_TRUE(same_bytes(client_.read(expected.size()), expected));
    EXPECT_EQ(media_.to_target().counters.dropped, lost.size());
    EXPECT_TRUE(wait_until([&] { return query_statistics(client_).correction.arq_recovered > 0; }));
  }

  child_process start_ristsender() const {
    return child_process(
        {"ristsender", "-p", "0", "-i", "udp://@127.0.0.1:" + std::to_string(input_port_), "-o", "rist://" + link_});
  }

  // Three datagrams of transport stream in sequence, enough for the listener to take their sender.
  byte_vector send_three(loopback_socket& stranger, std::uint32_t ssrc) const {
    const byte_vector stream = clip();
    byte_vector sent;
    for (std::uint16_t i = 0; i < 3; ++i) {
      byte_vector packet(rtp_header_size);
      byte_writer out(packet);
      out.u8(0x80);
      out.u8(33);
      out.u16_be(static_cast<std::uint16_t>(700 + i));
      out.u32_be(0);
      out.u32_be(ssrc);
      const auto payload = stream.end() - static_cast<std::ptrdiff_t>((3 - i) * datagram_size);
      packet.insert(packet.end(), payload, payload + datagram_size);
      sent.insert(sent.end(), payload, payload + datagram_size);
      stranger.socket.send_to(asio::buffer(packet), {asio::ip::address_v4::loopback(), port_});
    }
    return sent;
  }

  // Its RTP muxer options in `options`, to the address `to`.
  static void send_with_ffmpeg(const std::string& options, const std::string& to) {
    run({"ffmpeg", "-v", "error", "-nostdin", "-readrate", "4", "-i", clip_path().string(), "-an", "-c:v", "copy", "-f",
         "rtp_mpegts", "-rtp_muxer_options", options, to});
  }

  void send_plain_rtp_without_rtcp(const std::string& ssrc) {
    send_with_ffmpeg("ssrc=" + ssrc, "rtp://" + link_ + "?rtcpport=" + std::to_string(above(port_, 6)));
    EXPECT_EQ(rtcp_.to_target().counters.offered, 0U);
  }

  // Reads what a stream taken as plain RTP brought: what the link was offered, without the RTP headers.
  void expect_plain_rtp_through_the_link() {
    ASSERT_TRUE(wait_until([&] { return media_.to_target().counters.offered > 50; }));
    byte_vector sent;
    for (const octets& packet : media_.to_target().datagrams) {
      sent.insert(sent.end(), packet.begin() + rtp_header_size, packet.end());
    }
    ASSERT_TRUE(client_.wait_for_status(ULVO_STATUS_CONNECTED));
    const byte_vector received = client_.read(sent.size());
    ASSERT_GE(received.size(), sent.size());
    EXPECT_TRUE(same_bytes(byte_view(received).first(sent.size()), sent));
  }

  const std::uint16_t port_ = free_ports();
  const std::uint16_t link_port_ = above(port_, 2);
  const std::uint16_t input_port_ = above(port_, 4);
  const std::string link_ = "127.0.0.1:" + std::to_string(link_port_);
  udp_relay media_{{.port = link_port_, .target_port = port_, .keep_datagrams = true}};
  udp_relay rtcp_{{.port = above(link_port_, 1), .target_port = above(port_, 1), .keep_datagrams = true}};
  receiver client_;
};

TEST_F(RistSimplePeers, RistsenderArrivesByteForByte) {
  accept(ULVO_LATENCY_INCREASING);
  const child_process sender = start_ristsender();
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
  const child_process sender = start_ristsender();
  ASSERT_TRUE(wait_until([&] { return rtcp_.from_target().counters.offered > 2; })) << sender.errors();
  expect_exact_stream_through(sender);
}

// Sixteen strangers on the sender's host report to the RTCP port once a second from before the sender comes: the
// table of RTCP peers is full when it does, and none of them may be asked for anything or told of the stream.
TEST_F(RistSimplePeers, RistsenderIsRepairedPastSixteenStrangersThatReport) {
  accept(ULVO_LATENCY_INCREASING);
  std::array<loopback_socket, 16> strangers;
  const byte_vector report = from_hex("80c9 0001 9999 0000");
  const std::jthread reporting([&](const std::stop_token& stop) {
    for (int tenth = 0; !stop.stop_requested(); ++tenth) {
      for (loopback_socket& each : strangers) {
        if (tenth % 10 == 0)
          each.socket.send_to(asio::buffer(report), {asio::ip::address_v4::loopback(), above(port_, 1)});
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));

  const child_process sender = start_ristsender();
  ASSERT_TRUE(wait_until([&] { return rtcp_.from_target().counters.offered > 2; })) << sender.errors();
  expect_exact_stream_through(sender);
  std::size_t answers = 0;
  for (loopback_socket& each : strangers) {
    std::array<std::uint8_t, 1500> datagram{};
    asio::ip::udp::endpoint from;
    while (const std::size_t size = each.receive(asio::buffer(datagram), from)) {
      ++answers;
      EXPECT_FALSE(tells_of_the_stream(byte_view(datagram).first(size)));
    }
  }
  EXPECT_GT(answers, 0U) << "they still learn our name";
}

// Another program on the sender's host replays each of the sender's reports, three times, from a port of its own: the
// requests must still go to the sender.
TEST_F(RistSimplePeers, RistsenderIsRepairedWhileAStrangerReplaysItsReports) {
  accept(ULVO_LATENCY_INCREASING);
  const child_process sender = start_ristsender();
  ASSERT_TRUE(wait_until([&] { return rtcp_.from_target().counters.offered > 2; })) << sender.errors();
  loopback_socket stranger;
  const std::jthread replaying([&](const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      const std::vector<octets> reports = rtcp_.to_target().datagrams;
      for (int copy = 0; copy < 3 && !reports.empty(); ++copy) {
        stranger.socket.send_to(asio::buffer(reports.back()), {asio::ip::address_v4::loopback(), above(port_, 1)});
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  expect_exact_stream_through(sender);
  std::array<std::uint8_t, 1500> datagram{};
  asio::ip::udp::endpoint from;
  while (const std::size_t size = stranger.receive(asio::buffer(datagram), from)) {
    EXPECT_FALSE(tells_of_the_stream(byte_view(datagram).first(size)));
  }
}

// A stranger's three packets with an odd SSRC have the listener take it as plain RTP, and then give way to the RIST
// sender that comes after it, which is to be repaired.
TEST_F(RistSimplePeers, RistsenderIsRepairedAfterAStrangerWasTakenAsPlainRtp) {
  accept(ULVO_LATENCY_INCREASING);
  loopback_socket stranger;
  const byte_vector delivered = send_three(stranger, 0x7777'0001);
  std::this_thread::sleep_for(beyond_the_latency);
  const child_process sender = start_ristsender();
  ASSERT_TRUE(wait_until([&] { return rtcp_.from_target().counters.offered > 2; })) << sender.errors();
  expect_exact_stream_through(sender, delivered);
}

// A NAT between the sender and the listener gives both of its ports new numbers halfway.
TEST_F(RistSimplePeers, RistsenderIsFollowedAtOnceFromItsRebindedPorts) {
  accept(ULVO_LATENCY_INCREASING);
  const child_process sender = start_ristsender();
  ASSERT_TRUE(wait_until([&] { return rtcp_.from_target().counters.offered > 2; })) << sender.errors();
  expect_exact_stream_through(sender, {}, [&] {
    media_.rebind();
    rtcp_.rebind();
  });
}

TEST_F(RistSimplePeers, GStreamerArrivesByteForByte) {
  // Its first RTCP comes after its first media.
  accept(ULVO_LATENCY_STATIC);
  const child_process sender({"gst-launch-1.0", "udpsrc", "address=127.0.0.1", "port=" + std::to_string(input_port_),
                              "caps=video/mpegts,systemstream=true,packetsize=188", "!", "rtpmp2tpay", "!", "ristsink",
                              "address=127.0.0.1", "port=" + std::to_string(link_port_)});
  ASSERT_TRUE(sender.wait_for_text("Setting pipeline to PLAYING")) << sender.errors();
  expect_exact_stream_through(sender);
}

// Many plain RTP senders send no RTCP, or send it where nobody listens, whatever the parity of their SSRC.
TEST_F(RistSimplePeers, PlainRtpFromFfmpegArrivesWithoutRtcpWithAnEvenSsrc) {
  accept(ULVO_LATENCY_STATIC);
  send_plain_rtp_without_rtcp("4660");
  expect_plain_rtp_through_the_link();
}

TEST_F(RistSimplePeers, PlainRtpFromFfmpegArrivesWithoutRtcpWithAnOddSsrc) {
  accept(ULVO_LATENCY_STATIC);
  send_plain_rtp_without_rtcp("4661");
  expect_plain_rtp_through_the_link();
}

// What a stranger sent eleven seconds before the sender has no say on when the sender's RTCP is due.
TEST_F(RistSimplePeers, PlainRtpFromFfmpegArrivesElevenSecondsAfterAStrangersPackets) {
  accept(ULVO_LATENCY_STATIC);
  loopback_socket stranger;
  const byte_vector delivered = send_three(stranger, 0x7777'0000);
  std::this_thread::sleep_for(std::chrono::seconds(11));
  send_with_ffmpeg("ssrc=4660", "rtp://" + link_);
  const byte_vector first = client_.read(delivered.size());
  EXPECT_TRUE(same_bytes(first, delivered));
  expect_plain_rtp_through_the_link();
}

TEST_F(RistSimplePeers, PlainRtpFromFfmpegArrivesWithoutItsReports) {
  accept(ULVO_LATENCY_STATIC);
  send_with_ffmpeg("ssrc=4661", "rtp://" + link_);
  ASSERT_TRUE(
      wait_until([&] { return rtcp_.to_target().counters.offered > 0 && media_.to_target().counters.offered > 50; }));
  expect_plain_rtp_through_the_link();
}

}  // namespace
}  // namespace ulvo::testing
