// The UDP/RTP source from its sockets to the end of reordering, and what it measures on the way.
#include "rtp_rig.h"
#include "support/captured_log.h"
#include "support/manual_clock.h"

namespace ulvo::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Drives the source through header checks, choice of sender, reordering and parity, and checks the
// errors, counters and send times it reports. Most tests hand datagrams straight to the source and
// move a manual clock, which they declare before the rig so that it outlives it; a few use real
// sockets. The numbers in the payloads tell which packets reached the owner and in what order.
// with_byte takes its packet by value, so one good packet can serve for several damaged ones.
byte_vector with_byte(byte_vector packet, std::size_t at, std::uint8_t value) {
  packet[at] = value;
  return packet;
}

TEST(UdpSource, DeliversAnyDatagramAsANativePacketAndLetsGoWhenStopped) {
  source_rig rig({.mode = ts_udp_mode::udp});
  ASSERT_TRUE(rig.start());
  const std::string port = std::to_string(rig.port);
  EXPECT_EQ(rig.source->get_remote_address(), port + "@127.0.0.1");

  rig.send(bytes_of("not even a stream"));
  ASSERT_EQ(rig.owner.count(), 1U);
  const delivery data = rig.owner.deliveries().front();
  // The flag byte 0x04 stands before the payload. The escape ends there only because "n" is no
  // hexadecimal digit; a text that starts with a to f would be read as part of it.
  EXPECT_TRUE(same_bytes(data.packet.bytes(), bytes_of("\x04not even a stream")));
  EXPECT_EQ(data.packet.offset(), 12U);
  EXPECT_TRUE(data.packet.is_pooled());
  // The host is now that of the sender, but the port is still the one listened on.
  EXPECT_EQ(rig.source->get_remote_address(), "127.0.0.1:" + port + "@127.0.0.1");

  rig.source->stop();
  rig.receive(bytes_of("too late"));
  EXPECT_EQ(rig.owner.count(), 1U);
  // The rig holds the only reference left, so no pending receive keeps the stopped source alive.
  EXPECT_EQ(rig.source.use_count(), 1);
}

TEST(UdpSource, HasATimestampSmootherForItsLife) {
  const captured_log log;
  // The optional lets the test destroy the rig while the log is still there to be read.
  std::optional<source_rig<>> rig(std::in_place, ts_udp_settings{.mode = ts_udp_mode::rtp});
  EXPECT_EQ(log.count("timestamp_smoother::timestamp_smoother()"), 1);
  EXPECT_EQ(log.count("timestamp_smoother::~timestamp_smoother()"), 0);
  rig.reset();
  EXPECT_EQ(log.count("timestamp_smoother::~timestamp_smoother()"), 1);
}

TEST(UdpSource, NeedsAllItsPortsAndFreesTheOthersWhenOneIsTaken) {
  source_rig rig({.mode = ts_udp_mode::rtp_fec});
  // The squatter takes the highest of the three ports, so the source fails after the lower ones
  // could be opened. The second start succeeds only if those were closed again.
  asio::ip::udp::socket squatter(rig.io, loopback_port(rig.port + 4));
  EXPECT_FALSE(rig.start());
  EXPECT_EQ(rig.source->get_error_code(), data_error::network);
  EXPECT_EQ(rig.source.use_count(), 1);
  // After a failed start the source is idle, so an error from outside may replace its own.
  rig.source->set_error_if_idle(data_error::timeout);
  EXPECT_EQ(rig.source->get_error_code(), data_error::timeout);

  squatter.close();
  EXPECT_TRUE(rig.start());
  EXPECT_EQ(rig.source->get_error_code(), data_error::none);
  rig.source->set_error_if_idle(data_error::timeout);
  EXPECT_EQ(rig.source->get_error_code(), data_error::none) << "a running source keeps its own error";
}

TEST(UdpSource, DropsWhatExceedsTheMtu) {
  source_rig rig({.mode = ts_udp_mode::udp});
  ASSERT_TRUE(rig.start());
  const auto passes = [&](std::size_t size, const char* sender) {
    const std::size_t before = rig.owner.count();
    rig.receive(byte_vector(size), {asio::ip::make_address(sender), 9});
    return rig.owner.count() > before;
  };
  EXPECT_TRUE(passes(1472, "127.0.0.1"));
  EXPECT_FALSE(passes(1473, "127.0.0.1"));
  EXPECT_TRUE(passes(1472, "::ffff:127.0.0.1"));
  EXPECT_TRUE(passes(1432, "::1"));
  EXPECT_FALSE(passes(1433, "::1"));
}

TEST(UdpSource, CountsLocalAndRemoteTrafficApart) {
  const byte_counters totals{.public_peers = std::make_shared<std::atomic<std::uint64_t>>(),
                             .private_peers = std::make_shared<std::atomic<std::uint64_t>>()};
  source_rig rig({.mode = ts_udp_mode::udp, .counters = totals});
  ASSERT_TRUE(rig.start());
  // The mapped form must be judged by the IPv4 address inside it, which is a private one.
  rig.receive(byte_vector(188), {asio::ip::make_address("::ffff:192.168.1.2"), 9});
  rig.receive(byte_vector(376), {asio::ip::make_address("198.51.100.1"), 9});
  EXPECT_EQ(*totals.private_peers, 188U);
  EXPECT_EQ(*totals.public_peers, 376U);
}

TEST(UdpSource, ShowsACollisionOfSendersForFiveSeconds) {
  manual_clock clock;
  const captured_log log;
  source_rig rig({.mode = ts_udp_mode::udp});
  ASSERT_TRUE(rig.start());
  // The delays add up: the calls below happen at 0, 0, 5001, 10001, 10002, 15002 and 15003 ms.
  const auto error_after = [&](int ms, int sender_port, std::uint32_t socket = 0) {
    clock.advance_ms(ms);
    rig.receive(numbered_stream(0), loopback_port(sender_port), socket);
    return rig.source->get_error_code();
  };
  EXPECT_EQ(error_after(0, 1), data_error::none);
  EXPECT_EQ(error_after(0, 2, 1), data_error::none);  // Another socket.
  EXPECT_EQ(error_after(5001, 2), data_error::none);  // A successor.
  // Port 2 was heard exactly 5000 ms ago, which still counts as active; one millisecond more made
  // it a successor above.
  EXPECT_EQ(error_after(5000, 1), data_error::multiple_sources_detected);
  EXPECT_EQ(error_after(1, 2), data_error::multiple_sources_detected);
  // The last change of sender was at 10002 ms, so the error is still shown at 15002 and gone at
  // 15003.
  EXPECT_EQ(error_after(5000, 2), data_error::multiple_sources_detected);
  EXPECT_EQ(error_after(1, 2), data_error::none);
  EXPECT_EQ(log.count("ERROR = collision; prev_from=127.0.0.1:2 from=127.0.0.1:1"), 1);
  // The second change of sender prolongs the error without another line in the log.
  EXPECT_EQ(log.count("ERROR = collision"), 1);
  EXPECT_EQ(rig.owner.count(), 7U);
}

TEST(RtpSource, DropsMalformedPacketsAndSaysSoForFiveSeconds) {
  const byte_vector good = rtp_packet({.sequence = 4});
  // The damaged packets carry sequence number 4, the next one due. In the fourth, 1327 - 12 = 1315
  // bytes are no multiple of 188. In the last, the header would take 12 + 4 + 47 * 4 = 204 of 16
  // bytes; the difference of -188 is a multiple of 188, so a test of the remainder alone could let
  // it pass.
  const std::pair<byte_vector, const char*> cases[] = {
      {byte_vector(good.begin(), good.begin() + 11), "invalid size for rtp. size=11"},
      {with_byte(good, 0, 0x40), "bad rtp version 1"},
      {with_byte(good, 1, 97), "unrecognized rtp payload type. pt=0x61"},
      {byte_vector(good.begin(), good.end() - 1), "rtp header size mismatch. pkt size=1327 header size=12"},
      {with_byte(good, 1, 96), "is_fec=1"},
      // An extension that ends 188 bytes beyond the datagram.
      {from_hex("9021 0004 00000000 00001234 0000 002F"), "rtp header size mismatch. pkt size=16"},
  };
  for (const auto& [bad, warning] : cases) {
    SCOPED_TRACE(warning);
    manual_clock clock;
    const captured_log log(log_level::warning);
    source_rig rig({.mode = ts_udp_mode::rtp_fec});
    ASSERT_TRUE(rig.start());
    // Three good packets establish the sender before the bad one comes.
    rig.receive_rtp({1, 2, 3});
    rig.receive(bad);
    EXPECT_TRUE(log.contains(warning));

    clock.advance_ms(4999);
    rig.receive_rtp({4});
    EXPECT_EQ(rig.source->get_error_code(), data_error::not_supported);
    clock.advance_ms(2);
    rig.receive_rtp({5});
    EXPECT_EQ(rig.source->get_error_code(), data_error::none);
    // The real packet 4 is delivered, so the dropped one has not used up its sequence number.
    EXPECT_EQ(rig.owner.numbers(), numbers_from(1, 5));
  }
}

TEST(RtpSource, TakesOtherPayloadTypesAsMediaButNotParity) {
  source_rig rig({.mode = ts_udp_mode::rtp});
  ASSERT_TRUE(rig.start());
  rig.receive_rtp({1}, {.type = 97});
  rig.receive(idle_parity());
  byte_vector extended = rtp_packet({.sequence = 2});
  // 0x91 is version 2 with an extension and one CSRC. The header grows to 12 + 4 + 4 + 4 = 24
  // bytes, and number 2 is read correctly only if all of them are skipped.
  extended[0] = 0x91;
  const byte_vector csrc_and_extension = from_hex("0000AAAA 5249 0001 00000000");
  extended.insert(extended.begin() + 12, csrc_and_extension.begin(), csrc_and_extension.end());
  rig.receive(extended);
  rig.receive_rtp({3}, {.type = 97});
  EXPECT_THAT(rig.owner.numbers(), ElementsAre(1, 2, 3));
}

TEST(RtpSource, DeliversNoStraysJunkAndTakesTheSenderOfTheStream) {
  source_rig rig({.mode = ts_udp_mode::rtp});
  ASSERT_TRUE(rig.start());
  const udp_endpoint stray = loopback_port(99);
  for (const int sequence : numbers_from(100, 20)) {
    byte_vector junk =
        rtp_packet({.sequence = sequence, .ssrc = 0x9999, .type = static_cast<std::uint8_t>(96 + sequence % 2)});
    // Seeded bytes replace the numbered payload, so these packets have valid RTP headers but no
    // transport stream behind them.
    const byte_vector payload = seeded_bytes(ts_datagram_size, static_cast<std::uint16_t>(sequence));
    std::ranges::copy(payload, junk.begin() + rtp_fixed_header_size);
    rig.receive(junk, stray);
  }
  // This one does carry transport stream, but a single packet does not make its host the sender.
  rig.receive(rtp_packet({.sequence = 5000, .ssrc = 0x9999}), stray);
  rig.receive_rtp(numbers_from(1, 5));
  EXPECT_THAT(rig.owner.numbers(), ElementsAre(1, 2, 3, 4, 5));
  EXPECT_EQ(rig.source->get_stray_packets(), 10U);  // The others fail the checks of parity.
}

// Strangers who each send a packet from a port of their own, in a burst just as the sender starts, push out one another
// and not the start of the sender's stream; strangers who have stopped make room first, whatever they had shown.
TEST(RtpSource, KeepsTheStartOfItsSenderThroughABurstOfStrangersFromPortsOfTheirOwn) {
  manual_clock clock;
  // Each stranger has its port as SSRC and starts at 1000 times its port, so port 40 sends from
  // 40000 on. Its packets cannot be taken for those of the sender, which start at 1.
  const auto strangers_send = [](auto& rig, int first_port, int count, int packets_each) {
    for (int port = first_port; port < first_port + count; ++port) {
      for (const int sequence : numbers_from(1000 * port, packets_each)) {
        rig.receive(rtp_packet({.sequence = sequence, .ssrc = static_cast<std::uint32_t>(port)}), loopback_port(port));
      }
    }
  };
  {
    source_rig rig({.mode = ts_udp_mode::rtp});
    ASSERT_TRUE(rig.start());
    rig.receive_rtp(numbers_from(1, 2));
    // The sender's first two packets are still waiting for acceptance here, and the twenty
    // strangers must not push them out.
    strangers_send(rig, 40, 20, 1);
    rig.receive_rtp(numbers_from(3, 3));
    EXPECT_EQ(rig.owner.numbers(), numbers_from(1, 5));
  }
  source_rig rig({.mode = ts_udp_mode::rtp});
  ASSERT_TRUE(rig.start());
  // The strangers fill all the places for candidates, and with two packets each they have shown
  // more than the sender will with its first.
  strangers_send(rig, 40, static_cast<int>(rtp_sender_gate::max_candidates), 2);
  // Just past the minimum silence they count as stopped, so packet 1 finds a place, and the new
  // stranger must not take it away again.
  clock.advance_ms(rtp_sender_gate::min_silence_ms + 1);
  rig.receive_rtp({1});
  strangers_send(rig, 60, 1, 1);
  rig.receive_rtp(numbers_from(2, 2));
  EXPECT_EQ(rig.owner.numbers(), numbers_from(1, 3));
}

// The source waits 60 ms for a late packet, and a stream this slow falls silent for longer between its packets.
TEST(RtpSource, KeepsASenderSlowerThanItsLatencyAndGivesItUpOnlyOnceItHasStopped) {
  manual_clock clock;
  source_rig rig({.mode = ts_udp_mode::rtp});
  ASSERT_TRUE(rig.start());
  const udp_endpoint stranger = loopback_port(11);
  constexpr int sender_interval_ms = 100;
  constexpr int stranger_interval_ms = 10;
  // Numbers from 5000 on belong to the stranger, which makes the two streams distinguishable in
  // the output.
  int stranger_sequence = 5000;
  // One interval of the sender holds ten packets of the stranger, so the stranger looks far more
  // active all the time.
  const auto stranger_sends_for = [&](int duration_ms) {
    for (int elapsed = 0; elapsed < duration_ms; elapsed += stranger_interval_ms) {
      clock.advance_ms(stranger_interval_ms);
      rig.receive(rtp_packet({.sequence = stranger_sequence++, .ssrc = 0x5678}), stranger);
    }
  };
  rig.receive_rtp(numbers_from(1, 3));  // It is taken before the stranger begins.
  for (const int sequence : numbers_from(4, 7)) {
    stranger_sends_for(sender_interval_ms);
    rig.receive_rtp({sequence});
  }
  EXPECT_EQ(rig.owner.numbers(), numbers_from(1, 10));

  stranger_sends_for(1000);
  clock.advance_ms(1000);
  const number_list numbers = rig.owner.numbers();
  ASSERT_GT(numbers.size(), 10U) << "the stranger is taken once the sender has stopped";
  EXPECT_EQ(number_list(numbers.begin(), numbers.begin() + 10), numbers_from(1, 10));
  EXPECT_GE(numbers[10], 5000);
}

// Behind a NAT a sender's port may change. Packets from another port of its host with its SSRC and its next sequence
// numbers go on with the stream; anything else waits as a stranger's do.
TEST(RtpSource, FollowsItsSenderToAnotherPortOfItsHostWithTheNextOfItsStream) {
  struct example {
    const char* name;
    udp_endpoint from;
    std::uint32_t ssrc;
    int first;
    bool followed;
  };
  const udp_endpoint new_port = loopback_port(20);
  const udp_endpoint other_host(asio::ip::make_address("127.0.0.2"), 20);
  // After packet 10 the number due is 11. A start at 12 is still followed, while 11 + 64 = 75 is
  // too far ahead. In 16 bits 65'000 lies 547 before 11, so it counts as behind and not as a large
  // step forward.
  for (const example& each :
       {example{"the next", new_port, 0x1234, 11, true}, example{"one lost on the way", new_port, 0x1234, 12, true},
        example{"far ahead", new_port, 0x1234, 11 + 64, false}, example{"behind", new_port, 0x1234, 65'000, false},
        example{"another SSRC", new_port, 0x1236, 11, false}, example{"another host", other_host, 0x1234, 11, false}}) {
    SCOPED_TRACE(each.name);
    source_rig rig({.mode = ts_udp_mode::rtp});
    ASSERT_TRUE(rig.start());
    rig.receive_rtp(numbers_from(1, 10));
    for (const int sequence : numbers_from(each.first, 20)) {
      rig.receive(rtp_packet({.sequence = sequence, .ssrc = each.ssrc}), each.from);
    }
    const number_list numbers = rig.owner.numbers();
    // The last number delivered stays at 10 if the move is not followed, which is below the first
    // number of each example.
    EXPECT_EQ(!numbers.empty() && numbers.back() >= each.first, each.followed);
    EXPECT_EQ(rig.source->get_error_code(), each.followed ? data_error::none : data_error::multiple_sources_detected);
  }
}

// A program on the sender's host that knows its SSRC and sequence numbers could make the same move: once the stream
// goes on from the port it left, it goes back there, and no further move is followed.
TEST(RtpSource, GoesBackToThePortItLeftWhenTheStreamGoesOnThere) {
  source_rig rig({.mode = ts_udp_mode::rtp});
  ASSERT_TRUE(rig.start());
  rig.receive_rtp(numbers_from(1, 10));
  // This is the next number from the same host, so the stream moves to port 20, until 12 arrives
  // from the port it left.
  rig.receive(rtp_packet({.sequence = 11}), loopback_port(20));
  rig.receive_rtp(numbers_from(12, 5));
  // Both ports now offer exactly the number due, which was enough for the first move but must not
  // be for another.
  for (const int port : {20, 21}) {
    for (const int sequence : numbers_from(17, 3)) rig.receive(rtp_packet({.sequence = sequence}), loopback_port(port));
  }
  rig.receive_rtp(numbers_from(17, 5));
  EXPECT_EQ(rig.owner.numbers(), numbers_from(1, 21));
  EXPECT_EQ(rig.source->get_stray_packets(), 0U) << "the two after it still wait, as strangers";
}

// A packet sent before the move may arrive after the first from the new port: the stream has not gone on at the old
// one, and stays at the new.
TEST(RtpSource, StaysAtTheNewPortWhenAPacketFromBeforeTheMoveComesLate) {
  source_rig rig({.mode = ts_udp_mode::rtp});
  ASSERT_TRUE(rig.start());
  rig.receive_rtp(numbers_from(1, 10));
  rig.receive(rtp_packet({.sequence = 12}), loopback_port(20));
  // Number 11 lies before the 12 that made the move, so it does not show that the stream goes on
  // here. It still fills its gap in the output.
  rig.receive(rtp_packet({.sequence = 11}), loopback_port(9));
  for (const int sequence : numbers_from(13, 30)) rig.receive(rtp_packet({.sequence = sequence}), loopback_port(20));
  EXPECT_EQ(rig.owner.numbers(), numbers_from(1, 42));
  EXPECT_EQ(rig.source->get_stray_packets(), 0U);
}

// That program may move the stream ahead of the sender, so that all the sender sends lies behind its first packet.
TEST(RtpSource, GoesBackToThePortItLeftWhenTheStreamGoesOnThereBehindTheNewPort) {
  // With 64 the first packet from the new port has number 11 + 63 = 74, one short of the 75 that
  // is refused as too far ahead.
  for (const int ahead : {1, 40, 64}) {
    SCOPED_TRACE(ahead);
    source_rig rig({.mode = ts_udp_mode::rtp});
    ASSERT_TRUE(rig.start());
    rig.receive_rtp(numbers_from(1, 10));
    for (const int sequence : numbers_from(11, 20)) {
      byte_vector forged = rtp_packet({.sequence = sequence + ahead - 1});
      // The payload gets a number above 5000, since the sequence numbers in the headers overlap
      // with those of the real sender and could not tell the two apart.
      std::ranges::copy(numbered_stream(5000 + sequence), forged.begin() + rtp_fixed_header_size);
      rig.receive(forged, loopback_port(20));
      rig.receive(rtp_packet({.sequence = sequence}), loopback_port(9));
    }
    rig.receive_rtp(numbers_from(31, 20));
    const number_list numbers = rig.owner.numbers();
    // One packet makes the move, and at most max_late_after_move more may pass before the stream
    // returns.
    EXPECT_LE(std::ranges::count_if(numbers, [](int number) { return number >= 5000; }),
              1 + rtp_sender_gate::max_late_after_move);
  }
}

TEST(RtpSource, ReordersAndTellsLossesFromRestarts) {
  struct order_case {
    const char* name;
    number_list arriving;
    std::uint32_t last_timestamp;  // Of the last four packets.
    number_list delivered;
    number_list marked;
    std::uint64_t lost, restarts;
  };
  // With room for four, packets 6, 7 and 8 wait at a gap until 9 arrives; then 4 and 5 are lost
  // and 6 is marked. The timestamp decides between loss and restart: 5'400'000 ticks of 90 kHz are
  // 60 s and still a loss, one more tick is a restart that counts no losses. In the last case 4 is
  // lost before 5, and the step of 100 s to 900 is the restart.
  const order_case cases[] = {
      {"swapped at the start", {2, 1, 3, 5, 4}, 0, {1, 2, 3, 4, 5}, {}, 0, 0},
      {"across the wrap", {65533, 65534, 0, 65535, 1}, 0, {65533, 65534, 65535, 0, 1}, {}, 0, 0},
      {"waiting at a gap", {1, 2, 3, 6, 7, 8}, 0, {1, 2, 3}, {}, 0, 0},
      {"giving a gap up", {1, 2, 3, 6, 7, 8, 9}, 5'400'000, {1, 2, 3, 6, 7, 8, 9}, {6}, 2, 0},
      {"a gap with a jump in time", {1, 2, 3, 6, 7, 8, 9}, 5'400'001, {1, 2, 3, 6, 7, 8, 9}, {6}, 0, 1},
      {"starting over", {11, 12, 13, 1, 2, 3, 4}, 0, {11, 12, 13, 1, 2, 3, 4}, {1}, 0, 1},
      {"far ahead", {1, 2, 3, 5, 900, 901, 902, 903}, 9'000'000, {1, 2, 3, 5, 900, 901, 902, 903}, {5, 900}, 1, 1},
  };
  for (const order_case& each : cases) {
    SCOPED_TRACE(each.name);
    manual_clock clock;
    source_rig rig({.mode = ts_udp_mode::rtp, .reorder_capacity = 4});
    ASSERT_TRUE(rig.start());
    // The last four packets carry the timestamp of the case and the ones before them 0, so a list
    // needs at least four numbers.
    rig.receive_rtp({each.arriving.begin(), each.arriving.end() - 4});
    rig.receive_rtp({each.arriving.end() - 4, each.arriving.end()}, {.timestamp = each.last_timestamp});
    // Statistics are closed once a second, so the losses can be read only after this step.
    clock.advance_ms(1000);
    EXPECT_EQ(rig.owner.numbers(), each.delivered);
    EXPECT_EQ(rig.owner.marked_numbers(), each.marked);
    EXPECT_EQ(rig.statistics().receive.skipped, each.lost);
    EXPECT_EQ(rig.source->get_restarts(), each.restarts);
  }
}

TEST(RtpSource, ReleasesWhatFecHeldWhenParityStops) {
  manual_clock clock;
  const captured_log log(log_level::info);
  source_rig rig({.mode = ts_udp_mode::rtp_fec});
  ASSERT_TRUE(rig.start());
  // Socket 1 is a parity socket. One idle packet there is enough to start FEC.
  rig.receive(idle_parity(), loopback_port(9), 1);
  EXPECT_TRUE(log.contains("FEC started"));
  rig.receive_rtp(numbers_from(1, 10));
  clock.advance_ms(10'001);
  // Number 11 is missing, so the 390 packets from 12 to 401 are held for a repair, although no
  // parity has come for over ten seconds.
  rig.receive_rtp(numbers_from(12, 390));
  EXPECT_EQ(rig.owner.count(), 10U);

  // One more packet ends the wait: FEC stops, 11 is given up as the one dropped, and all that was
  // held goes out in order.
  rig.receive_rtp({402});
  EXPECT_TRUE(log.contains("FEC stopped  stream=test last_dropped=1"));
  number_list expected = numbers_from(1, 402);
  std::erase(expected, 11);
  EXPECT_EQ(rig.owner.numbers(), expected);
}

// What parity rebuilds goes into the stream, and a rebuilt packet's sync bytes are easy to forge.
TEST(RtpSource, TakesParityOnlyFromTheHostOfItsSender) {
  const captured_log log(log_level::info);
  source_rig rig({.mode = ts_udp_mode::rtp_fec});
  ASSERT_TRUE(rig.start());
  rig.receive_rtp(numbers_from(1, 3));
  const udp_endpoint other_host(asio::ip::make_address("127.0.0.9"), 9);
  // Parity from a host other than the sender's is counted as a stray and must not start FEC.
  rig.receive(idle_parity(), other_host, 1);
  EXPECT_FALSE(log.contains("FEC started"));
  EXPECT_EQ(rig.source->get_stray_packets(), 1U);

  rig.receive(idle_parity(), loopback_port(12), 1);  // Its own parity comes from another port.
  EXPECT_TRUE(log.contains("FEC started"));
  EXPECT_EQ(rig.source->get_stray_packets(), 1U);
}

TEST(RtpSource, MeasuresOnceASecondAndStopsDeliveringOverTheBitrate) {
  manual_clock clock;
  source_rig rig({.mode = ts_udp_mode::rtp, .bitrate = 500'000, .output_checks = true, .reorder_capacity = 4});
  ASSERT_TRUE(rig.start());
  rig.receive_rtp(numbers_from(1, 50));
  // Numbers 51 to 55 are left out: 5 of 100 expected packets are lost, which is 5000 thousandths
  // of a percent.
  rig.receive_rtp(numbers_from(56, 45));
  // The first second is not complete yet, so the counters still read zero.
  clock.advance_ms(999);
  EXPECT_EQ(rig.statistics().receive.packets, 0U);

  clock.advance_ms(1);
  const receive_statistics first = rig.statistics().receive;
  EXPECT_EQ(first.packets, 95U);
  EXPECT_EQ(first.packet_rate, 95U);
  // This is 1'009'280 bits in the second, over twice the 500'000 allowed.
  EXPECT_EQ(first.bit_rate, 95U * 1328 * 8);
  EXPECT_EQ(first.skipped, 5U);
  EXPECT_EQ(first.loss_millipercent, 5000U);
  EXPECT_THAT(rig.owner.alerts, ElementsAre(stream_health::high_bitrate, stream_health::unrecovered_packets));

  // The alert is raised by now, so these seven are discarded, and the next second reports them as
  // such.
  rig.receive_rtp(numbers_from(101, 7));
  EXPECT_EQ(rig.owner.count(), 95U);
  clock.advance_ms(1000);
  EXPECT_EQ(rig.statistics().receive.overflow_discards, 7U);
  clock.advance_ms(6000);
  // The result is not needed; the call takes the measurement on which the alerts below depend.
  rig.statistics();
  EXPECT_TRUE(rig.source->is_alert(stream_health::low_bitrate));
  EXPECT_FALSE(rig.source->is_alert(stream_health::high_bitrate));

  rig.source->reset_statistics();
  // Number 108 follows the seven discarded packets without a gap, so the fresh statistics show no
  // loss.
  rig.receive_rtp({108});
  clock.advance_ms(1000);
  EXPECT_EQ(rig.statistics().receive.packets, 1U);
  EXPECT_EQ(rig.statistics().receive.skipped, 0U);
}

TEST(RtpSource, TakesJitterOutOfTheSendTimesAndReportsIt) {
  manual_clock clock;
  source_rig rig({.mode = ts_udp_mode::rtp, .dejitter_latency_ms = 3, .rtp_timestamp_clock = true});
  ASSERT_TRUE(rig.start());
  int sequence = 0;
  // Gives how long the last packet has to wait.
  const auto stream_with_delay = [&](int packets, std::uint32_t delay) {
    for (int i = 0; i < packets; ++i) {
      clock.advance_ms(60);
      // The timestamp runs with the clock at an offset of its own. A delay makes it older, as if
      // the packet had spent longer on its way.
      rig.receive_rtp({++sequence}, {.timestamp = static_cast<std::uint32_t>(now_90khz()) + 7'000'000 - delay});
    }
    return rig.owner.deliveries().back().increasing_send_time.value() - now_90khz();
  };
  // In 90 kHz ticks the 3 ms of latency are 270. With the 180 on top, a punctual packet waits 450
  // ticks, or 5 ms.
  EXPECT_EQ(stream_with_delay(30, 0), 270 + 180);
  EXPECT_EQ(rig.statistics().receive.jitter_ms, 0U);
  EXPECT_THAT(rig.owner.alerts, IsEmpty());

  // The send time keeps to the sender's clock, so a packet that is 405 ticks late has only 45 left
  // to wait. The jitter of 405 / 90 = 4.5 ms is reported as 4.
  EXPECT_EQ(stream_with_delay(30, 405), 270 + 180 - 405);
  EXPECT_EQ(rig.statistics().receive.jitter_ms, 4U);
  EXPECT_THAT(rig.owner.alerts, ElementsAre(stream_health::high_input_jitter));

  // These packets span 400 * 60 ms = 24 s without jitter, long enough for the alert to be
  // withdrawn.
  stream_with_delay(400, 0);
  EXPECT_FALSE(rig.source->is_alert(stream_health::high_input_jitter));
}

TEST(UdpSource, SummarisesTheGapsBetweenDatagrams) {
  manual_clock clock;
  source_rig rig({.mode = ts_udp_mode::udp});
  ASSERT_TRUE(rig.start());
  const auto receive_after = [&](std::initializer_list<int> gaps) {
    for (const int gap : gaps) {
      clock.advance_90khz(gap);
      rig.receive(numbered_stream(0));
    }
  };
  receive_after({0, 9, 9, 180});
  // The first datagram has no gap before it, so three remain. The summary works with the values of
  // the buckets and not the exact gaps: 9 becomes 4 and 180 becomes 175. The average is (4 + 4 +
  // 175) / 3 = 61, and the deviation is the root of (57² + 57² + 114²) / 3, about 81.
  EXPECT_EQ(rig.source->get_ipg(), (ipg_summary{.count = 3, .min = 4, .max = 175, .average = 61, .deviation = 81}));
  // Reading the summary empties it.
  EXPECT_EQ(rig.source->get_ipg(), ipg_summary{});

  rig.source->reset_statistics();
  // The reset keeps the time of the last datagram, so the first gap here counts as well and the
  // total is four.
  receive_after({10, 900, 4501, 99'001});
  const ipg_histogram gaps = rig.source->get_ipg_histogram();
  for (const std::size_t bucket : {1, 59, 100, 127}) EXPECT_EQ(gaps.counts()[bucket], 1U) << bucket;
  EXPECT_EQ(rig.source->get_ipg().count, 4U);
}

TEST(IpgHistogram, SharesItsScaleEvenlyWithoutATable) {
  ipg_histogram histogram(1280);
  // A scale of 1280 over 128 buckets gives each a width of 10, so 10 falls into bucket 1 and 645
  // into 64. Values off the scale go to the ends: -50 to bucket 0 and INT32_MAX to 127.
  for (const std::int32_t gap : {-50, 10, 645, INT32_MAX}) histogram.add(gap);
  for (const std::size_t bucket : {0, 1, 64, 127}) EXPECT_EQ(histogram.counts()[bucket], 1U) << bucket;
}

TEST(RtpSource, SurvivesDamagedDatagrams) {
  for (const ts_udp_mode mode : {ts_udp_mode::rtp, ts_udp_mode::rtp_fec}) {
    source_rig rig({.mode = mode});
    ASSERT_TRUE(rig.start());
    byte_vector media = rtp_packet({.sequence = 7});
    byte_vector parity = idle_parity();
    // With one transport packet in place of seven, the headers make up a larger share of the bytes
    // that can be damaged.
    media.resize(12 + 188);
    parity.resize(12 + 16 + 188);
    for (const byte_vector& valid : {media, parity}) {
      for_each_damaged(valid, 3000, [&](byte_view damaged) { rig.receive(damaged); });
    }
    // The new numbers and the timestamp are far from those before, so the source has to recover as
    // from a restart.
    rig.receive_rtp(numbers_from(20'000, 100), {.timestamp = 0x7000'0000});
    // A number from the middle is enough, since the state left by the damaged packets may delay
    // the first deliveries.
    EXPECT_THAT(rig.owner.numbers(), ::testing::Contains(20'050));
  }
}

}  // namespace
}  // namespace ulvo::testing
