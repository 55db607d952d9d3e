// The main-profile tunnel against datagrams written by hand.
#include <gmock/gmock.h>

#include "inputs/rist/main_profile/null_restoration.h"
#include "inputs/rist/main_profile/rist_mp_utils.h"
#include "network/udp/udp_network.h"
#include "sources/data_source.h"
#include "support/bytes.h"
#include "support/captured_log.h"
#include "support/manual_clock.h"
#include "support/wait.h"

namespace ulvo::testing {
namespace {

using ::testing::Each;

const std::string full_header_from_peer = "0800 45 00 0000 0000 0000 40 11 0000 0A000001 EF000002 07B0 07B1 0000 0000";
// Ends after the MAC address; the tests append the two bytes of capabilities. In the second of
// them, 80 marks a farewell and 20 the wish for reduced headers; 01 in the first means that nulls
// are deleted.
const std::string keep_alive = "0000 88B5 000000000000";

udp_endpoint endpoint_of(const char* address, std::uint16_t port) { return {asio::ip::make_address(address), port}; }
byte_vector bytes_in(const buffer_ptr& buffer) { return {buffer.bytes().begin(), buffer.bytes().end()}; }

// A tunnel whose outgoing datagrams cross the loopback to a real socket, while incoming ones are
// handed to it directly. That way a test can name any address as their source. Time passes only
// through wait_ms().
class tunnel_rig : public manual_clock, public rist_mp_timeout_handler {
 public:
  explicit tunnel_rig(bool caller_mode = false, bool reduced_headers = false) {
    EXPECT_TRUE(network_->start_single({.local_ip = "127.0.0.1"}));
    tunnel.configure({.caller_mode = caller_mode,
                      .capabilities = {.null_deletion = true, .reduced_headers = reduced_headers},
                      .inner_source = endpoint_of("10.10.0.10", 1010),
                      .inner_destination = endpoint_of("239.0.0.10", 1000),
                      .peer = peer(),
                      .mac = 0xFFFF'0102'0304'0506});
    tunnel.set_network(network_, nullptr);
    // Starting already sends a keep-alive to the peer, so a test that looks at later datagrams
    // must first take this one with sent().
    tunnel.start(*this);
  }
  virtual ~tunnel_rig() { network_->stop(); }

  udp_endpoint peer() const { return peer_.local_endpoint(); }

  std::optional<tunnel_packet> receive(const std::string& hex) { return receive(hex, peer()); }
  // In a buffer with room for the nulls to come back.
  std::optional<tunnel_packet> receive(const std::string& hex, const udp_endpoint& from) {
    const byte_vector bytes = from_hex(hex);
    buffer_ptr buffer = make_buffer(1500);
    buffer.set_size(bytes.size());
    std::ranges::copy(bytes, buffer.data());
    return tunnel.rist_mp_handleReceive(buffer, from);
  }

  // The next datagrams that reach the peer.
  std::vector<byte_vector> sent(std::size_t count) {
    std::vector<byte_vector> datagrams;
    // Gives up when no datagram arrives in time, so a missing one fails the count below instead of
    // blocking in receive().
    while (datagrams.size() < count && wait_until([&] { return peer_.available() > 0; })) {
      byte_vector& datagram = datagrams.emplace_back(1500);
      datagram.resize(peer_.receive(asio::buffer(datagram)));
    }
    EXPECT_EQ(datagrams.size(), count);
    // After a shortfall this adds empty datagrams, so callers may still use front() and compare.
    datagrams.resize(count);
    return datagrams;
  }

  // An endpoint left out falls back to the configured inner address. Datagrams sent earlier must
  // have been taken before, or front() would return one of those.
  byte_vector wrap(const udp_endpoint& to = {}, const udp_endpoint& from = {}) {
    EXPECT_TRUE(tunnel.send_packet(copy_to_buffer(from_hex("CAFE")), to, from));
    return sent(1).front();
  }

  // The timer runs once, at the end of the wait, so a long wait is a single check.
  void wait_ms(std::int64_t duration) {
    advance_ms(duration);
    tunnel.on_receive_timer();
  }

 private:
  struct bare_source : data_source {
    bare_source() : data_source({}) {}
    source_type get_source_type() const override { return source_type::test; }
  };

  void on_receive_timeout() override { ++timeouts; }
  void on_peer_leaving() override { ++farewells; }

  asio::io_context io_;
  // Port 0 lets the system choose a free port, which peer() then reports.
  asio::ip::udp::socket peer_{io_, endpoint_of("127.0.0.1", 0)};
  const std::shared_ptr<UDPNetwork> network_ = std::make_shared<UDPNetwork>(io_, udp_network_settings{});
  const std::shared_ptr<data_source> owner_ = std::make_shared<bare_source>();

 public:
  // Members are built in the order they are declared, so the tunnel must stay below io_ and
  // owner_, from which it is made.
  rist_mp_utils tunnel{io_, *owner_};
  int timeouts = 0;
  int farewells = 0;
};

TEST(RistTunnel, UnwrapsBothFormsWithAndWithoutASequenceNumber) {
  tunnel_rig rig;
  const udp_endpoint from = endpoint_of("127.0.0.9", 9);
  // A flag word of 8F00 is read like 0000, with no further field. With 1000 a sequence number
  // stands between the protocol and the IP header, which is why the protocol is written out and
  // substr(4) cuts it from the constant.
  for (const std::string& header : {"0000" + full_header_from_peer, "8F00" + full_header_from_peer,
                                    "1000 0800 00000063" + full_header_from_peer.substr(4)}) {
    const tunnel_packet packet = rig.receive(header + "CAFE", from).value();
    EXPECT_EQ(bytes_in(packet.payload), from_hex("CAFE"));
    EXPECT_EQ(packet.inner_source, endpoint_of("10.0.0.1", 1968));
    EXPECT_EQ(packet.inner_destination, endpoint_of("239.0.0.2", 1969));
  }
  // The reduced form carries only the two ports. The inner source therefore takes its address from
  // the datagram's own sender, 127.0.0.9.
  for (const std::string header : {"0000 88B6 07B0 07B1", "1000 88B6 00000063 07B0 07B1"}) {
    const tunnel_packet packet = rig.receive(header + "CAFE", from).value();
    EXPECT_EQ(bytes_in(packet.payload), from_hex("CAFE"));
    EXPECT_EQ(packet.inner_source, endpoint_of("127.0.0.9", 1968));
  }
  // A listener that follows no stream yet takes the latest sender as its peer.
  EXPECT_EQ(rig.tunnel.peer(), from);
}

TEST(RistTunnel, IsNotMovedByWhatItCannotRead) {
  tunnel_rig rig(/*caller_mode=*/true);
  // One millisecond short of the timeout. If one of the datagrams below counted as a sign of life,
  // the last wait of 1 ms would no longer bring the timeout.
  rig.wait_ms(29'999);
  // Several rows are a single byte short: a sequence number of 3 bytes, ports of 3, one byte of
  // capabilities, a UDP header of 7. The others carry a version or flag that is not accepted, an
  // unknown protocol, or TCP (06) where UDP (11) belongs.
  for (const auto& [datagram, message] : std::vector<std::pair<std::string, std::string>>{
           {"0000 88", "not GRE v0"},
           {"0001 88B6 07B0 07B1 CAFE", "not GRE v0"},
           {"2000 88B6 07B0 07B1 CAFE", "not GRE v0"},
           {"4000 88B6 07B0 07B1 CAFE", "not GRE v0"},
           {"1000 88B6 000000", "illegal packet. size=7"},
           {"0000 86DD 07B0 07B1 CAFE", "unrecognized"},
           {"0000 88B6 07B0 07", "illegal reduced header packet"},
           {keep_alive + "29", "illegal keepalive packet"},
           {"0000 0800 45 00 0000 0000 0000 40 11 0000 0A000001 EF000002 07B0 07B1 0000 00", "bad IP header"},
           {"0000 0800 45 00 0000 0000 0000 40 06 0000 0A000001 EF000002 07B0 07B1 0000 0000", "not UDP"}}) {
    const captured_log log;
    EXPECT_FALSE(rig.receive(datagram, endpoint_of("127.0.0.9", 9))) << datagram;
    EXPECT_TRUE(log.contains(message)) << datagram;
  }
  EXPECT_EQ(rig.tunnel.peer(), rig.peer());
  rig.wait_ms(1);
  EXPECT_EQ(rig.timeouts, 1);
}

TEST(RistTunnel, TimesOutThirtySecondsAfterTheLastDatagram) {
  tunnel_rig rig;
  rig.receive(keep_alive + "2800");
  rig.wait_ms(60'000);  // A listener waits for the first stream for ever.
  // From here on there is a stream, and the 30 seconds begin to count.
  rig.tunnel.follow(rig.peer());
  rig.wait_ms(20'000);
  // Even a datagram with nothing after its ports renews the time: the timeout comes 30 seconds
  // after this one, not after follow().
  rig.receive("0000 88B6 07B0 07B1");
  rig.wait_ms(29'999);
  EXPECT_EQ(rig.timeouts, 0);
  rig.wait_ms(1);
  // A timeout is reported once, however long the silence goes on.
  rig.wait_ms(60'000);
  EXPECT_EQ(rig.timeouts, 1);
}

// A farewell, as anyone can send it: only the peer of the stream, from its own address and port, may end the stream.
TEST(RistTunnel, TakesAFarewellOrAKeepAliveOnlyFromThePeerOfTheStream) {
  const std::string farewell = "0000 88B5 000000000000 0080 00000000";
  const udp_endpoint other_port = endpoint_of("127.0.0.1", 9);
  for (const bool caller_mode : {false, true}) {
    SCOPED_TRACE(caller_mode);
    tunnel_rig rig(caller_mode);
    // The two strangers each differ from the peer in one half of the address only, other_port in
    // the port and other_host in the host, so comparing just one half would let one of them
    // through.
    const udp_endpoint other_host(asio::ip::make_address("127.0.0.9"), rig.peer().port());
    if (!caller_mode) {
      EXPECT_FALSE(rig.receive(farewell));  // There is no stream to end yet.
      rig.receive(keep_alive + "2800", other_port);
      EXPECT_EQ(rig.tunnel.peer(), other_port);  // It answers whoever sends, until a stream comes.
      rig.tunnel.follow(rig.peer());
    }
    EXPECT_EQ(rig.tunnel.peer(), rig.peer());
    // What was refused before the stream began may already be in the count, so only the difference
    // is checked.
    const std::uint64_t refused = rig.tunnel.refused();

    // Nobody but the peer ends the stream, changes what it is taken to speak, or keeps it alive.
    rig.receive(keep_alive + "2900");
    for (const udp_endpoint& from : {other_port, other_host}) {
      EXPECT_FALSE(rig.receive(farewell, from));
      EXPECT_FALSE(rig.receive(keep_alive + "2800", from));
    }
    // Two strangers with two datagrams each.
    EXPECT_EQ(rig.tunnel.refused(), refused + 4);
    EXPECT_EQ(rig.farewells, 0);
    EXPECT_EQ(rig.tunnel.peer(), rig.peer());
    // Two packets arrive (4 * 188 hex digits are 2 * 188 bytes), and mask 40 says that a null
    // stood before them. The result is the 12 bytes of RTP header and three packets, without the 8
    // bytes of extension.
    const tunnel_packet thinned =
        rig.receive("0000 88B6 07B0 07B1 9021 0001 00000002 00001234 5249 0001 8040 0000" + std::string(4 * 188, '4'))
            .value();
    EXPECT_EQ(thinned.payload.size(), 12U + 3 * 188) << "the nulls were not put back";
    rig.wait_ms(20'000);
    // Comes 20 seconds after the peer's last datagram. As it does not count, the timeout falls due
    // 10 seconds later.
    rig.receive(keep_alive + "2800", other_port);
    rig.wait_ms(10'000);
    EXPECT_EQ(rig.timeouts, 1);

    rig.receive(farewell);
    EXPECT_EQ(rig.farewells, 1);
  }
}

TEST(RistTunnel, GreetsKeepsAliveAndSaysFarewell) {
  tunnel_rig rig(/*caller_mode=*/true, /*reduced_headers=*/true);
  rig.receive(keep_alive + "2800", endpoint_of("127.0.0.9", 9));  // A caller keeps to the peer that it called.
  rig.tunnel.on_keep_alive_timer();
  // The 80 in the last byte turns the peer's keep-alive into a farewell.
  rig.receive(keep_alive + "2880");
  EXPECT_EQ(rig.farewells, 1);
  rig.tunnel.stop();
  // Of the configured MAC only the lower 48 bits are written, so the FFFF on top does not appear.
  // The farewells after it differ by the 80 bit alone, 20 becoming A0.
  EXPECT_THAT(rig.sent(4 + 1), Each(from_hex("0000 88B5 010203040506 29 20")));
  EXPECT_THAT(rig.sent(3), Each(from_hex("0000 88B5 010203040506 29 A0")));
  EXPECT_FALSE(rig.tunnel.send_packet(copy_to_buffer(from_hex("CAFE")), {}, {}));
}

TEST(RistTunnel, ReducesItsHeadersOnlyWhenBothSidesWish) {
  // Two bytes of payload make a UDP length of 10 (000A) and an IP length of 30 (001E). 01B1 is the
  // checksum over just this IP header, so it changes with any field in it; the UDP checksum stays
  // zero.
  const byte_vector full =
      from_hex("0000 0800 45 00 001E 0000 4000 80 11 01B1 0A0A000A EF00000A 03F2 03E8 000A 0000 CAFE");
  for (const bool wish : {false, true}) {
    tunnel_rig rig(/*caller_mode=*/false, wish);
    rig.sent(1);
    // Even a tunnel that wishes for reduced headers writes full ones until the peer has said that
    // it wants them too.
    EXPECT_EQ(rig.wrap(), full);
    rig.receive(keep_alive + "2820");
    EXPECT_EQ(rig.wrap(), wish ? from_hex("0000 88B6 03F2 03E8 CAFE") : full);
  }
}

TEST(RistTunnel, WritesIpv4InnerAddressesForPeersOfADualStackSocket) {
  tunnel_rig rig;
  rig.sent(1);
  const byte_vector datagram = rig.wrap(endpoint_of("::ffff:127.0.0.9", 9), endpoint_of("::1", 8));
  // Skips 4 bytes of GRE and 12 of the IP header, which leaves both addresses and both ports.
  EXPECT_TRUE(same_bytes(byte_view(datagram).subspan(16, 12), from_hex("0A0A000A 7F000009 0008 0009")));
}

// A packet for each character: a null packet for a dot, otherwise one filled with that character.
byte_vector packet_of(const std::string& header, std::string_view layout) {
  byte_vector packet = from_hex(header);
  for (const char kind : layout) {
    byte_vector next = kind == '.' ? from_hex("471FFF10") : byte_vector{};
    next.resize(188, kind == '.' ? 0xFF : static_cast<std::uint8_t>(kind));
    packet.insert(packet.end(), next.begin(), next.end());
  }
  return packet;
}

// `room` is what the buffer holds from the start of the packet on, so it limits how far the nulls
// can make it grow. The headroom makes the packet start at an offset other than zero.
byte_vector restored(byte_view packet, std::size_t room = 2000) {
  constexpr std::size_t headroom = 21;
  buffer_ptr buffer = make_buffer(headroom + room);
  buffer.set_offset(headroom);
  buffer.set_size(packet.size());
  std::ranges::copy(packet, buffer.data());
  RestoreNULLS(buffer);
  return bytes_in(buffer);
}

const std::string rtp_fields = "0001 00000002 00001234";

TEST(RistNulls, ComeBackAtTheirPositions) {
  struct example {
    const char* mask;
    const char* sent;
    const char* whole;
  };
  // The mask has seven bits, the highest for the first position: 2A is 0101010, so nulls go to the
  // second, fourth and sixth. With 51 and one packet, the null for the seventh place is left out,
  // as the packets before it are not there. Packets beyond the seventh follow unchanged.
  for (const example& each :
       {example{"41", "abcde", ".abcde."}, example{"7F", "", "......."}, example{"2A", "abcd", "a.b.c.d"},
        example{"00", "abc", "abc"}, example{"51", "a", ".a."}, example{"01", "abcdefgh", "abcdef.gh"}}) {
    const byte_vector packet = packet_of("9021" + rtp_fields + "5249 0001 80" + each.mask + "0000", each.sent);
    // The extension goes once the nulls are back, and its flag with it: 9021 becomes 8021.
    EXPECT_TRUE(same_bytes(restored(packet), packet_of("8021" + rtp_fields, each.whole))) << each.whole;
  }
}

TEST(RistNulls, AreNotPutIntoOtherPacketsOrBeyondTheBuffer) {
  // Each header departs from the accepted one in a single point: no extension flag, another
  // payload type, RTP version 1, another extension identifier, a further flag beside the mask, a
  // payload that is no multiple of 188, or a longer extension. The packet must then come back
  // untouched, extension included.
  for (const std::string& header :
       {"8021" + rtp_fields + "5249 0001 8040 0000", "9060" + rtp_fields + "5249 0001 8040 0000",
        "5021" + rtp_fields + "5249 0001 8040 0000", "9021" + rtp_fields + "5248 0001 8040 0000",
        "9021" + rtp_fields + "5249 0001 C040 0000", "9021" + rtp_fields + "5249 0001 8040 0000 00",
        "9021" + rtp_fields + "5249 0002 8040 0000 00000000"}) {
    EXPECT_TRUE(same_bytes(restored(packet_of(header, "a")), packet_of(header, "a"))) << header;
  }
  const byte_vector packet = packet_of("9021" + rtp_fields + "5249 0001 8060 0000", "a");
  // Mask 60 calls for two nulls, and the room is one byte less than the packet and both of them.
  // It is then left whole, not filled with the one null that would fit.
  EXPECT_EQ(restored(packet, packet.size() + 2 * 188 - 1), packet);
  for_each_damaged(packet, 2000, [](byte_view damaged) { restored(damaged, 20 + 3 * 188); });
}

}  // namespace
}  // namespace ulvo::testing
