// The RTP source on real sockets: with the SMPTE 2022-1 parity of other programs, and on a multicast group.
#include <boost/asio/ip/multicast.hpp>
#include <set>

#include "inputs/udp/rtp_rig.h"
#include "support/manual_clock.h"
#include "support/posix/fec_streams.h"

namespace ulvo::testing {
namespace {

// Plays media with two kinds of parity through real loopback sockets, holds some media packets
// back and expects the source to rebuild them; a last test joins a multicast group. port_offset_of
// sorts the datagrams: 0 is media, while 2 and 4 are the parity ports above it, chosen by a bit of
// byte 24. expect_repairs sends by that offset and compares the output with the whole media
// stream.
int port_offset_of(const byte_vector& datagram) {
  constexpr std::uint8_t row_bit = 0x40;
  if ((datagram[1] & 0x7F) != 96) return 0;
  return (datagram[24] & row_bit) != 0 ? 4 : 2;
}

void expect_repairs(const std::vector<byte_vector>& datagrams) {
  const std::set<std::size_t> lost{60, 100, 101, 102, 103, 104, 131, 150, 156};
  constexpr std::size_t compared_bytes = 200 * ts_datagram_size;  // The output lags after a loss.

  manual_clock clock;
  source_rig rig({.mode = ts_udp_mode::rtp_fec});
  ASSERT_TRUE(rig.start());
  byte_vector sent;
  std::size_t media_index = 0;
  for (const byte_vector& datagram : datagrams) {
    const int offset = port_offset_of(datagram);
    // Withheld packets are recorded here too, so a repair that fails shows up as a difference.
    if (offset == 0) sent.insert(sent.end(), datagram.begin() + rtp_fixed_header_size, datagram.end());
    // media_index advances for media only, withheld packets included, because parity ends the
    // condition before the increment. The checks below therefore use it as the count of all media.
    if (offset != 0 || !lost.contains(media_index++)) rig.send(datagram, offset);
  }

  const byte_vector received = rig.owner.stream();
  ASSERT_GE(received.size(), compared_bytes);
  EXPECT_TRUE(same_bytes(received, byte_view(sent).first(received.size())));

  clock.advance_ms(1000);
  const source_statistics statistics = rig.statistics();
  EXPECT_EQ(statistics.receive.skipped, lost.size());
  EXPECT_EQ(statistics.receive.loss_millipercent, lost.size() * 100'000 / media_index);
  EXPECT_EQ(statistics.fec.recovered, lost.size());
  EXPECT_EQ(statistics.fec.packets, datagrams.size() - media_index);
  EXPECT_EQ(statistics.recovery.lost, 0U);
}

TEST(RtpPeers, RepairsLossWithParityFromFfmpeg) { expect_repairs(fec_stream_from_ffmpeg()); }

TEST(RtpPeers, RepairsLossWithParityFromGStreamer) { expect_repairs(fec_stream_from_gstreamer()); }

TEST(RtpPeers, ReceivesAMulticastGroup) {
  const asio::ip::address group = asio::ip::make_address("239.255.71.9");
  source_rig rig({.mode = ts_udp_mode::udp});
  ASSERT_TRUE(rig.start({.group = group.to_string()}));
  rig.peer.set_option(asio::ip::multicast::outbound_interface(asio::ip::address_v4::loopback()));
  // With no hops left the datagram stays on this host.
  rig.peer.set_option(asio::ip::multicast::hops(0));
  rig.peer.send_to(asio::buffer(numbered_stream(5)), {group, rig.port});

  ASSERT_TRUE(rig.run_until([&] { return rig.owner.count() == 1; }));
  EXPECT_TRUE(same_bytes(rig.owner.stream(), numbered_stream(5)));
  EXPECT_EQ(rig.source->get_remote_address(), "239.255.71.9:" + std::to_string(rig.port) + "@127.0.0.1");
  rig.source->stop();
  EXPECT_EQ(rig.source.use_count(), 1);
}

}  // namespace
}  // namespace ulvo::testing
