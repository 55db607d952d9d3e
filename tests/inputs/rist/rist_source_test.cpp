// The RIST simple-profile source against a scripted sender, on a clock that the test moves.
#include "inputs/rist/rist_source.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <thread>

#include "inputs/udp/rtp_rig.h"
#include "support/captured_log.h"
#include "support/manual_clock.h"
#include "support/simulated_link.h"

namespace ulvo::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::uint32_t ssrc = 0x1234;
constexpr int packet_interval_ms = 5;

byte_vector sender_report() { return from_hex("80C8 0006 00001234 0123456789ABCDEF 00000000 00000000 00000000"); }

class recording_source : public rist_source {
 public:
  using rist_source::rist_source;

  std::vector<byte_vector> sent;
  std::vector<udp_endpoint> sent_to;

 private:
  bool send_rtcp_to(const buffer_ptr& packet, const udp_endpoint& to, bool) override {
    sent.emplace_back(packet.bytes().begin(), packet.bytes().end());
    sent_to.push_back(to);
    return true;
  }
};

// The sequence numbers in the generic NACKs (RFC 4585, section 6.2.1) of a compound packet.
number_list requested_in(byte_view compound) {
  number_list requested;
  for (std::size_t at = 0, end = 0; at < compound.size(); at = end) {
    end = at + 4 + 4 * std::size_t{reader_at(compound, at + 2).u16_be()};
    for (std::size_t entry = at + 12; compound[at + 1] == 205 && entry < end; entry += 4) {
      const int first = reader_at(compound, entry).u16_be();
      const int mask = reader_at(compound, entry + 2).u16_be() << 1 | 1;
      for (int bit = 0; bit <= 16; ++bit) {
        if ((mask >> bit & 1) != 0) requested.push_back((first + bit) & 0xFFFF);
      }
    }
  }
  return requested;
}

// What the sender's packets of these numbers carry, one after another.
byte_vector numbered_streams(const number_list& numbers) {
  byte_vector all;
  for (const int number : numbers) {
    const byte_vector payload = numbered_stream(number);
    all.insert(all.end(), payload.begin(), payload.end());
  }
  return all;
}

class rist_rig : public manual_clock, public source_rig<recording_source> {
 public:
  explicit rist_rig(rist_delay_mode mode = rist_delay_mode::none, bool with_rtcp = true,
                    std::int64_t start_ms = default_start_ms, std::uint32_t latency_ms = 500)
      : manual_clock(start_ms), source_rig(rist_settings{.latency_ms = latency_ms, .delay_mode = mode}) {
    EXPECT_TRUE(start());
    if (with_rtcp) receive_rtcp(sender_report());
  }

  void receive_rtcp(byte_view packet) { receive(packet, loopback_port(10), 1); }

  // Lets time pass, with the source's timer.
  void wait_ms(int duration) {
    for (int i = 0; i < duration; ++i) {
      advance_ms(1);
      if (now_ms() % 100 == 0) source->on_rtcp_timer();
    }
  }

  // The sender's next packets, at its steady pace.
  void stream(const number_list& sequences, bool lost = false) {
    for (const int sequence : sequences) {
      wait_ms(packet_interval_ms);
      stamp(sequence);
      if (!lost) arrive(sequence);
    }
  }
  void lose(const number_list& sequences) { stream(sequences, true); }
  // The sender's packets, sent at its pace, arrive at once in this order.
  void reordered(const number_list& sent, const number_list& arriving) {
    lose(sent);
    for (const int sequence : arriving) arrive(sequence);
  }
  void resend(int sequence) { arrive(sequence, true); }

  // The sender sends a packet for the first time now, to arrive later.
  void stamp(int sequence) { timestamps_[sequence] = static_cast<std::uint32_t>(now_90khz()) + clock_offset; }
  void arrive(int sequence, bool again = false) {
    receive_rtp({sequence}, {.timestamp = timestamps_.at(sequence), .ssrc = stream_ssrc + (again ? 1 : 0)});
  }
  // The header of the sender's packet `of` with another number, as anyone who saw the packet could send.
  void arrive_numbered(int of, int sequence) {
    receive_rtp({sequence}, {.timestamp = timestamps_.at(of), .ssrc = stream_ssrc});
  }
  // A copy of a packet with other transport stream in it, as anyone who saw the packet could send.
  void forge(int sequence, bool again = false) {
    byte_vector packet = rtp_packet(
        {.sequence = sequence, .timestamp = timestamps_.at(sequence), .ssrc = stream_ssrc + (again ? 1 : 0)});
    for (std::size_t at = rtp_fixed_header_size + 8; at < packet.size(); at += ts_packet_size) packet[at] ^= 0x5A;
    receive(packet);
  }

  number_list take_requests() {
    number_list all;
    source->sent_to.clear();
    for (const byte_vector& packet : std::exchange(source->sent, {})) {
      for (const int sequence : requested_in(packet)) all.push_back(sequence);
    }
    return all;
  }

  // Where the requests and the reports with a block went since the last look.
  std::multiset<int> requests_and_blocks_by_port() {
    std::multiset<int> ports;
    for (std::size_t i = 0; i < source->sent.size(); ++i) {
      const byte_vector& packet = source->sent[i];
      if (!requested_in(packet).empty() || (packet[0] & 0x1F) != 0) ports.insert(source->sent_to[i].port());
    }
    source->sent.clear();
    source->sent_to.clear();
    return ports;
  }

  // Three packets of transport stream in sequence from another port of the host, once.
  void stranger_takes_it(std::uint32_t stranger_ssrc) {
    for (const int sequence : {700, 701, 702}) {
      receive(rtp_packet({.sequence = sequence, .ssrc = stranger_ssrc}), loopback_port(99));
    }
  }

  std::uint32_t stream_ssrc = ssrc;
  std::uint32_t clock_offset = 123'456;

 private:
  std::map<int, std::uint32_t> timestamps_;
};

TEST(RistSource, RecoversEveryLossAcrossTheWrapAndMeasuresTheRoundTrip) {
  constexpr int round_trip_packets = 30 / packet_interval_ms;
  const number_list sequences = numbers_from(65'000, 1000);
  for (const auto mode : {rist_delay_mode::none, rist_delay_mode::current_latency, rist_delay_mode::full_latency}) {
    SCOPED_TRACE(static_cast<int>(mode));
    rist_rig rig(mode);
    std::multimap<int, int> answers;  // By the number of packets sent.
    std::uint64_t losses = 0;
    for (int i = 0; i < 1000; ++i) {
      const bool lost = i > 0 && i < 900 && (i % 23 == 0 || (i >= 530 && i < 545));
      losses += lost;
      rig.stream({sequences[i]}, lost);
      for (auto [due, end] = answers.equal_range(i); due != end; ++due) rig.resend(due->second);
      for (const int sequence : rig.take_requests()) answers.emplace(i + round_trip_packets, sequence);
    }
    rig.wait_ms(700);

    EXPECT_EQ(rig.owner.numbers(), sequences);
    const source_statistics statistics = rig.statistics();
    EXPECT_EQ(statistics.receive.skipped, losses);
    EXPECT_EQ(statistics.recovery.arq_recovered, losses);
    EXPECT_EQ(statistics.recovery.lost, 0U);
    EXPECT_NEAR(statistics.receive.rtt_ms, 32, 3);
    EXPECT_EQ(rig.source->get_remote_statistics()->connection.rtt_ms, statistics.receive.rtt_ms);
    EXPECT_THAT(rig.owner.alerts, IsEmpty());
  }
}

// A round trip of 50 ms, a fifth of the datagrams lost each way, and a sender that answers every NACK that reaches
// it: more than a third of the answers then come only to a repeated request.
TEST(RistSource, KeepsAskingAtTheRoundTripWhenAFifthIsLostBothWays) {
  struct datagram {
    int sequence = -1;  // none for a sender report
    bool again = false;
  };
  constexpr int round_trip_ms = 50;
  constexpr link_profile each_way{.delay_ms = round_trip_ms / 2, .loss = 0.2};
  constexpr std::uint32_t latency_ms = 2000;
  constexpr std::int64_t back_off_ms = 20;  // for each earlier request
  constexpr std::size_t fewest_tries = 10;
  constexpr int checked_packets = 20'000 / packet_interval_ms;
  rist_rig rig(rist_delay_mode::full_latency, true, manual_clock::default_start_ms, latency_ms);
  simulated_link<datagram> to_receiver(each_way, 1);
  simulated_link<number_list> to_sender(each_way, 2);
  std::map<int, std::vector<std::int64_t>> asked;  // When, by sequence number.

  rig.stream({0});                                   // What comes before the first packet cannot be missed.
  const std::int64_t measured_ms = now_ms() + 3000;  // By then the source has its 20 samples of the path.
  const int sent_packets = checked_packets + static_cast<int>(latency_ms + 500) / packet_interval_ms;
  for (int sequence = 1; sequence < sent_packets;) {
    rig.wait_ms(1);
    if (now_ms() % 100 == 0) to_receiver.send({});
    if (now_ms() % packet_interval_ms == 0) {
      rig.stamp(sequence);
      to_receiver.send({sequence++});
    }
    while (const std::optional<datagram> arrived = to_receiver.receive()) {
      if (arrived->sequence < 0) {
        rig.receive_rtcp(sender_report());
      } else {
        rig.arrive(arrived->sequence, arrived->again);
      }
    }
    while (const std::optional<number_list> nack = to_sender.receive()) {
      for (const int sequence : *nack) to_receiver.send({sequence, true});
    }
    for (const byte_vector& packet : std::exchange(rig.source->sent, {})) {
      const number_list requested = requested_in(packet);
      for (const int sequence : requested) asked[sequence].push_back(now_ms());
      if (!requested.empty()) to_sender.send(requested);
    }
  }

  // A latency of 40 round trips leaves time for about a dozen tries, so a packet may stay lost only if the path took it
  // at every one of ten or more.
  const number_list received = rig.owner.numbers();
  const std::set<int> delivered(received.begin(), received.end());
  for (int sequence = 0; sequence < checked_packets; ++sequence) {
    if (!delivered.contains(sequence)) {
      EXPECT_GE(asked[sequence].size(), fewest_tries) << sequence;
    }
  }
  // Nine repeats in ten wait at most three round trips, besides the back-off.
  std::vector<std::int64_t> waits;
  for (const auto& [sequence, times] : asked) {
    for (std::size_t n = 1; n < times.size(); ++n) {
      const auto earlier = static_cast<std::int64_t>(n - 1);
      if (times[n - 1] >= measured_ms) waits.push_back(times[n] - times[n - 1] - back_off_ms * earlier);
    }
  }
  ASSERT_FALSE(waits.empty());
  const auto ninth_decile = waits.begin() + static_cast<std::ptrdiff_t>(waits.size() * 9 / 10);
  std::ranges::nth_element(waits, ninth_decile);
  EXPECT_LE(*ninth_decile, 3 * round_trip_ms);
}

TEST(RistSource, KeepsItsLatencyAndRepairsWhereTheClocksWrap) {
  constexpr std::int64_t before_the_tick_wraps_ms = (std::int64_t{1} << 32) - 2000;
  constexpr int held_packets = 500 / packet_interval_ms;
  // The timestamps pass 2^32, or 2^31, a second before the tick wraps.
  for (const std::uint32_t clock_offset : {90'000U, 0x8000'0000U + 90'000}) {
    SCOPED_TRACE(clock_offset);
    rist_rig rig(rist_delay_mode::full_latency, true, before_the_tick_wraps_ms);
    rig.clock_offset = clock_offset;
    for (int i = 0; i < 600; ++i) {
      rig.stream({i}, i % 20 == 18);
      for (const int sequence : rig.take_requests()) rig.resend(sequence);
      ASSERT_NEAR(static_cast<int>(rig.owner.count()), std::max(i - held_packets, 0), 10) << i;
    }
    rig.wait_ms(200);
    for (const int sequence : rig.take_requests()) rig.resend(sequence);
    rig.wait_ms(700);
    EXPECT_EQ(rig.owner.numbers(), numbers_from(0, 600));
  }
}

TEST(RistSource, GivesAGapUpAfterTheLatencyEvenIfNothingMoreArrives) {
  rist_rig rig(rist_delay_mode::full_latency);
  rig.stream(numbers_from(0, 20));
  rig.lose({20});
  rig.stream(numbers_from(21, 20));
  rig.wait_ms(280);
  EXPECT_THAT(rig.owner.numbers(), IsEmpty());
  EXPECT_GT(std::ranges::count(rig.take_requests(), 20), 1);

  rig.wait_ms(330);
  EXPECT_EQ(rig.owner.count(), 40U);
  EXPECT_THAT(rig.owner.marked_numbers(), ElementsAre(0, 21));
  EXPECT_EQ(rig.statistics().recovery.lost, 1U);
  EXPECT_THAT(rig.owner.alerts, ElementsAre(stream_health::unrecovered_packets));

  rig.source->reset_statistics();
  EXPECT_EQ(rig.statistics().recovery.lost, 0U);
}

TEST(RistSource, WithoutADelayOfItsOwnTellsTheOwnerWhenEachPacketIsDue) {
  rist_rig rig;
  rig.stream(numbers_from(0, 30));
  ASSERT_EQ(rig.owner.count(), 30U);
  const delivery last = rig.owner.deliveries().back();
  EXPECT_EQ(last.timestamp, now_90khz() + rig.clock_offset);
  EXPECT_EQ(last.max_send_time, now_90khz() + (500 + 2) * 90);
  EXPECT_LT(last.increasing_send_time, last.max_send_time);
}

TEST(RistSource, KeepsDeliveringAfterTheTimestampsJump) {
  for (const int hours : {2, -2}) {
    SCOPED_TRACE(hours);
    rist_rig rig(rist_delay_mode::full_latency);
    rig.stream(numbers_from(0, 100));
    rig.clock_offset += static_cast<std::uint32_t>(hours * 3600 * 90'000);
    rig.stream(numbers_from(100, 100));
    rig.wait_ms(700);
    EXPECT_EQ(rig.owner.numbers(), numbers_from(0, 200));
  }
}

TEST(RistSource, FollowsAnotherStreamOnlyAfterTheFirstHasFallenSilent) {
  const captured_log log(log_level::warning);
  rist_rig rig;
  rig.stream({1000, 1001, 1003});  // The last one stays behind its gap.
  rig.stream_ssrc = 0x5678;
  rig.clock_offset = 0;
  rig.wait_ms(495);
  rig.stream({6});
  EXPECT_TRUE(log.contains("wrong ssrc; expected=0x1234 received=0x5678"));

  rig.stream(numbers_from(7, 3));
  EXPECT_THAT(rig.owner.numbers(), ElementsAre(1000, 1001, 7, 8, 9));
  EXPECT_THAT(rig.owner.marked_numbers(), ElementsAre(1000, 7));
  EXPECT_EQ(rig.owner.deliveries().back().max_send_time, now_90khz() + (500 + 2) * 90);
}

// A busy machine may leave the receiver itself silent for longer than the latency, between a packet of the stream and
// a stray of another SSRC that came just after it from the sender's port. The stray alone must not take the stream:
// what the sender sent meanwhile would go as an intruder's.
TEST(RistSource, TakesNoLoneStrayOfAnotherSsrcAfterALongPause) {
  rist_rig rig(rist_delay_mode::full_latency);
  rig.stream(numbers_from(0, 100));
  rig.wait_ms(600);
  rig.receive_rtp({30'000}, {.timestamp = 1, .ssrc = 0x5678});
  rig.stream(numbers_from(100, 20));
  rig.wait_ms(700);
  EXPECT_EQ(rig.owner.numbers(), numbers_from(0, 120));
  EXPECT_EQ(rig.statistics().receive.skipped, 0U);
  EXPECT_THAT(rig.owner.marked_numbers(), ElementsAre(0));
}

// One packet of the stream's own SSRC from the sender's port whose number lies far from the stream's, as anyone who
// knows both could send, must not take the stream there: the filters would give up what they held and pass it on. A
// sender that numbers afresh goes on from its second packet there, and loses nothing.
TEST(RistSource, TakesNoLonePacketFarFromTheStreamForAJump) {
  for (const int stray : {100, 30'000, 60'000}) {
    SCOPED_TRACE(stray);
    rist_rig rig(rist_delay_mode::full_latency);
    rig.stream(numbers_from(0, 20));
    rig.stamp(stray);
    rig.arrive(stray);
    rig.stream(numbers_from(20, 20));
    rig.wait_ms(700);
    EXPECT_EQ(rig.owner.numbers(), numbers_from(0, 40));

    rig.stream(numbers_from(20'000, 20));
    rig.wait_ms(700);
    const number_list numbers = rig.owner.numbers();
    ASSERT_EQ(numbers.size(), 60U);
    EXPECT_EQ(number_list(numbers.end() - 20, numbers.end()), numbers_from(20'000, 20));
  }
}

// Copies of the header of the stream's latest packet with other numbers, as a flood of strays from the sender's port
// holds, may follow one another by chance. Such a pair must not take the stream to their numbers. Ahead, the filters
// would give up what they held and pass the pair on; behind, the stream's next packet would wait for its follower, and
// the strays after it would push it out. A sender that jumps its numbering stamps what it sends after the jump later
// than what came before, and still goes on there.
TEST(RistSource, TakesNoPairOfCopiesOfTheLatestHeaderForAJump) {
  for (const int pair : {19'000, 5000}) {
    SCOPED_TRACE(pair);
    rist_rig rig(rist_delay_mode::full_latency);
    rig.stream(numbers_from(10'000, 1000));
    rig.arrive_numbered(10'999, pair);
    rig.arrive_numbered(10'999, pair + 1);
    rig.stream({11'000});
    for (int stray = 0; stray < 10; ++stray) rig.arrive_numbered(11'000, 40'000 + 100 * stray);
    rig.stream(numbers_from(11'001, 20));
    rig.wait_ms(700);
    EXPECT_EQ(rig.owner.numbers(), numbers_from(10'000, 1021));
    EXPECT_EQ(rig.statistics().receive.skipped, 0U);
    EXPECT_EQ(rig.statistics().recovery.lost, 0U);

    rig.stream(numbers_from(30'000, 20));
    rig.wait_ms(700);
    const number_list numbers = rig.owner.numbers();
    ASSERT_EQ(numbers.size(), 1041U);
    EXPECT_EQ(number_list(numbers.end() - 20, numbers.end()), numbers_from(30'000, 20));
  }
}

// Replays of two old packets that followed one another, from the sender's port, must not take the stream back to
// their numbers: the stream's next packet would wait there for its follower, and a stray before that would push it
// out. A sender that numbers afresh with a clock of its own that lies behind still goes on there, and loses nothing.
TEST(RistSource, TakesNoPairOfReplaysForAJump) {
  rist_rig rig(rist_delay_mode::full_latency);
  rig.stream(numbers_from(0, 1200));
  rig.arrive(10);
  rig.arrive(11);
  rig.stream({1200});
  rig.arrive(20);
  rig.stream(numbers_from(1201, 19));
  rig.wait_ms(700);
  EXPECT_EQ(rig.owner.numbers(), numbers_from(0, 1220));
  EXPECT_EQ(rig.statistics().receive.skipped, 0U);
  EXPECT_EQ(rig.statistics().recovery.lost, 0U);

  rig.clock_offset -= 3600 * 90'000;
  rig.stream(numbers_from(30'000, 20));
  rig.wait_ms(700);
  const number_list numbers = rig.owner.numbers();
  ASSERT_EQ(numbers.size(), 1240U);
  EXPECT_EQ(number_list(numbers.end() - 20, numbers.end()), numbers_from(30'000, 20));
}

// After a loss of sixty, the first packet to come may have overtaken a few others on the way, and so lie further ahead
// than a jump may go unproven; the next ones bring the stream close to it. It is the stream's, and is not lost.
TEST(RistSource, KeepsAPacketThatOvertookOthersAfterALongLoss) {
  rist_rig rig(rist_delay_mode::full_latency);
  rig.stream(numbers_from(0, 20));
  rig.lose(numbers_from(20, 60));
  rig.reordered(numbers_from(80, 10), {86, 80, 81, 82, 83, 84, 85, 87, 88, 89});
  rig.stream(numbers_from(90, 10));
  rig.wait_ms(700);
  number_list expected = numbers_from(0, 20);
  const number_list after = numbers_from(80, 20);
  expected.insert(expected.end(), after.begin(), after.end());
  EXPECT_EQ(rig.owner.numbers(), expected);
  EXPECT_EQ(rig.statistics().receive.skipped, 60U);
  EXPECT_EQ(rig.statistics().recovery.lost, 60U);
}

// A path that reorders may bring many packets past the stream's reach before the one that brings the stream close,
// none of them following another by number: after a loss of sixty, the thirty after it come every other one first, the
// nearest last. All are the stream's, and none is lost.
TEST(RistSource, KeepsManyPacketsThatOvertookOthersAfterALongLoss) {
  rist_rig rig(rist_delay_mode::full_latency);
  rig.stream(numbers_from(0, 20));
  rig.lose(numbers_from(20, 60));
  number_list arriving;
  for (int sequence = 109; sequence > 80; sequence -= 2) arriving.push_back(sequence);
  for (int sequence = 108; sequence >= 80; sequence -= 2) arriving.push_back(sequence);
  rig.reordered(numbers_from(80, 30), arriving);
  rig.stream(numbers_from(110, 10));
  rig.wait_ms(700);
  number_list expected = numbers_from(0, 20);
  const number_list after = numbers_from(80, 40);
  expected.insert(expected.end(), after.begin(), after.end());
  EXPECT_EQ(rig.owner.numbers(), expected);
  // The ones behind the first to pass came by themselves after they were asked for.
  const source_statistics statistics = rig.statistics();
  EXPECT_EQ(statistics.receive.skipped - statistics.recovery.came_anyway, 60U);
  EXPECT_EQ(statistics.recovery.lost, 60U);
}

// A stray from the sender's port between the first two packets of a jump, whether a replay of the stream's, a packet
// far from both or a forged copy of the first, must neither cost the jump a packet nor take the place of one.
TEST(RistSource, KeepsTheFirstPacketOfAJumpWhenAStrayFollowsIt) {
  for (const std::string_view stray : {"replay", "far", "forged copy"}) {
    SCOPED_TRACE(stray);
    rist_rig rig(rist_delay_mode::full_latency);
    rig.stream(numbers_from(0, 20));
    rig.stream({20'000});
    if (stray == "replay") {
      rig.arrive(5);
    } else if (stray == "far") {
      rig.stamp(50'000);
      rig.arrive(50'000);
    } else {
      rig.forge(20'000);
    }
    rig.stream(numbers_from(20'001, 19));
    rig.wait_ms(700);
    number_list numbers = numbers_from(0, 20);
    const number_list jumped = numbers_from(20'000, 20);
    numbers.insert(numbers.end(), jumped.begin(), jumped.end());
    EXPECT_EQ(rig.owner.numbers(), numbers);
    EXPECT_TRUE(same_bytes(rig.owner.stream(), numbered_streams(numbers)));
  }
}

// Replays of the stream's older packets from the sender's port tell nothing of how the path reorders. Taken for
// packets that came late, they would have the source wait at each gap for as many packets as they lay behind, and ask
// for a lost packet only once its answer could no longer come in time.
TEST(RistSource, TakesNoReplayForAPathThatReorders) {
  rist_rig rig;
  rig.stream(numbers_from(0, 200));
  for (int at = 200; at < 800; at += 10) {
    rig.stream(numbers_from(at, 10));
    rig.arrive(at - 190);
  }
  rig.take_requests();
  rig.lose({800});
  rig.stream(numbers_from(801, 20));
  EXPECT_THAT(rig.take_requests(), Contains(800));
}

// A resent packet from the sender's port with a number that the stream has not reached answers no request. Forged, it
// must neither take the place of the packet to come nor, far ahead, have the source give up all it holds.
TEST(RistSource, TakesNoResentPacketThatNothingAskedFor) {
  for (const int forged : {130, 5000}) {
    SCOPED_TRACE(forged);
    rist_rig rig(rist_delay_mode::full_latency);
    rig.stream(numbers_from(0, 100));
    rig.stamp(forged);
    rig.forge(forged, true);
    rig.stream(numbers_from(100, 40));
    rig.wait_ms(700);
    EXPECT_TRUE(same_bytes(rig.owner.stream(), numbered_streams(numbers_from(0, 140))));
    EXPECT_EQ(rig.statistics().recovery.lost, 0U);
  }
}

// A stray packet that reaches the port before the stream must neither capture the source nor enter the stream.
TEST(RistSource, TakesASenderOnlyOnceItsTransportStreamHasComeInSequence) {
  rist_rig rig;
  const udp_endpoint stray = loopback_port(99);
  rig.receive(rtp_packet({.sequence = 776, .ssrc = 0xDEAD'0001}), stray);  // It would make the source plain RTP.
  rig.receive(rtp_packet({.sequence = 777, .ssrc = 0xDEAD'0000}), stray);
  byte_vector junk = rtp_packet({.sequence = 778, .ssrc = 0xDEAD'0000});
  for (std::uint16_t i = 0; i < 50; ++i) {
    const byte_vector payload = seeded_bytes(ts_datagram_size, i);
    std::ranges::copy(payload, junk.begin() + rtp_fixed_header_size);
    writer_at(junk, 2).u16_be(static_cast<std::uint16_t>(778 + i));
    rig.receive(junk, stray);
  }
  EXPECT_EQ(rig.source->get_stray_packets(), 51U);  // All but the last with transport stream in it.

  rig.stream(numbers_from(0, 200));
  rig.receive(junk);  // Not even its own sender's junk enters the stream.
  rig.stream(numbers_from(200, 100));
  byte_vector expected;
  for (const int number : numbers_from(0, 300)) {
    const byte_vector payload = numbered_stream(number);
    expected.insert(expected.end(), payload.begin(), payload.end());
  }
  EXPECT_TRUE(same_bytes(rig.owner.stream(), expected));
  EXPECT_THAT(rig.owner.alerts, IsEmpty());
  EXPECT_EQ(rig.source->get_stray_packets(), 52U);
}

TEST(RistSource, GivesASilentSenderUpOnlyForOneThatSendsSteadily) {
  rist_rig rig;
  const udp_endpoint other = loopback_port(11);
  rig.stream(numbers_from(0, 50));
  for (const int sequence : numbers_from(5000, 40)) {  // Steady, but while the first still sends.
    rig.wait_ms(packet_interval_ms);
    rig.receive(rtp_packet({.sequence = sequence, .ssrc = 0x5678}), other);
    rig.stream({50 + sequence - 5000});
  }
  EXPECT_EQ(rig.owner.numbers(), numbers_from(0, 90));

  // The first falls silent; the other is taken once that has lasted longer than the latency.
  for (const int sequence : numbers_from(6000, 110)) {
    rig.wait_ms(packet_interval_ms);
    rig.receive(rtp_packet({.sequence = sequence, .ssrc = 0x5678}), other);
  }
  rig.stream({90});  // From now on the first is the stranger.
  const number_list numbers = rig.owner.numbers();
  ASSERT_GT(numbers.size(), 90U);
  EXPECT_EQ(number_list(numbers.begin(), numbers.begin() + 90), numbers_from(0, 90));
  const number_list taken_over(numbers.begin() + 90, numbers.end());
  EXPECT_EQ(taken_over, numbers_from(6000 + 100, 10))
      << "only what came after the first had been silent for the latency";
}

TEST(RistSource, ReportsTheHighestSequenceWithItsTrueWraps) {
  rist_rig rig;
  rig.stream({65'533, 65'535, 65'534, 0, 2, 1});
  rig.source->on_rtcp_timer();
  ASSERT_THAT(rig.source->sent, ::testing::SizeIs(1));
  const byte_view block = byte_view(rig.source->sent[0]).subspan(8, 20);
  EXPECT_TRUE(same_bytes(block, from_hex("00001234 00 000000 00010002 00000000 456789AB")));
}

// Many plain RTP senders give their stream an even SSRC and send no RTCP.
TEST(RistSource, DeliversAStreamWithoutRtcpFromTheStartAndAsksForNothing) {
  rist_rig rig(rist_delay_mode::none, false);
  rig.stream({0, 1});
  rig.lose({2});
  rig.stream(numbers_from(3, 37));
  rig.wait_ms(10'000 - 40 * packet_interval_ms);
  EXPECT_THAT(rig.owner.alerts, IsEmpty());
  rig.stream({40, 41});
  EXPECT_EQ(rig.source->get_error_code(), data_error::none);
  EXPECT_EQ(rig.source->get_status(), connection_state::connected);
  EXPECT_THAT(rig.owner.alerts, ElementsAre(stream_health::not_rist));
  number_list expected = numbers_from(0, 42);
  expected.erase(expected.begin() + 2);
  EXPECT_EQ(rig.owner.numbers(), expected);
  EXPECT_THAT(rig.source->sent, IsEmpty());

  // Its RTCP may yet come.
  rig.receive_rtcp(sender_report());
  EXPECT_FALSE(rig.source->is_alert(stream_health::not_rist));
  rig.lose({42});
  rig.stream(numbers_from(43, 40));
  EXPECT_THAT(rig.take_requests(), ::testing::Contains(42));
}

// What a stranger taken before the sender showed, its kind of stream and when it began, holds nothing for the sender
// that comes after it, even ten seconds later, and whose first RTCP may come before its first packet or after.
TEST(RistSource, LearnsAnewOfEachSenderThatItFollows) {
  for (const std::uint32_t stranger_ssrc : {0x7777'0001U, 0x7777'0000U}) {
    for (const bool rtcp_trails : {false, true}) {
      SCOPED_TRACE(::testing::Message() << stranger_ssrc << (rtcp_trails ? " RTCP after RTP" : " RTCP first"));
      rist_rig rig(rist_delay_mode::none, false);
      rig.stranger_takes_it(stranger_ssrc);
      rig.wait_ms(11'000);
      if (!rtcp_trails) rig.receive_rtcp(sender_report());
      rig.stream(numbers_from(0, 60));  // 300 ms
      if (rtcp_trails) rig.receive_rtcp(sender_report());
      rig.lose({60});
      rig.stream(numbers_from(61, 40));
      EXPECT_THAT(rig.take_requests(), ::testing::Contains(60));
      rig.resend(60);
      rig.stream(numbers_from(101, 10));
      EXPECT_EQ(rig.source->get_error_code(), data_error::none);
      EXPECT_FALSE(rig.source->is_alert(stream_health::not_rist));
      const number_list numbers = rig.owner.numbers();
      ASSERT_GE(numbers.size(), 111U);
      EXPECT_EQ(number_list(numbers.end() - 111, numbers.end()), numbers_from(0, 111));
    }
  }
}

// Sixteen strangers on the sender's own host, reporting once a second from before the stream, fill the table of RTCP
// peers; the sender's own RTCP still gets in, and only it is asked for anything or told of the stream.
TEST(RistSource, SendsRequestsAndReportsOfTheStreamToItsSenderAlone) {
  rist_rig rig(rist_delay_mode::none, false);
  const byte_vector stranger_report = from_hex("80C9 0001 99990000");
  const auto strangers_report = [&] {
    for (int port = 200; port < 216; ++port) rig.receive(stranger_report, loopback_port(port), 1);
  };
  strangers_report();
  rig.wait_ms(500);
  rig.receive_rtcp(sender_report());
  for (int second = 0; second < 3; ++second) {
    strangers_report();
    rig.stream(numbers_from(second * 200, 100));
    rig.lose({second * 200 + 100});
    rig.receive_rtcp(sender_report());
    rig.stream(numbers_from(second * 200 + 101, 99));
  }
  const std::multiset<int> ports = rig.requests_and_blocks_by_port();
  EXPECT_FALSE(ports.empty());
  EXPECT_EQ(ports.count(10), ports.size()) << "all to the sender's RTCP port" << ::testing::PrintToString(ports);
}

// Another program on the sender's host may report with the stream's SSRC, having guessed it or replaying the sender's
// reports, and more often than the sender: the requests stay with the sender's RTCP while it reports, and follow it
// to another port only once the first has fallen silent.
TEST(RistSource, KeepsAskingTheSenderWhileAnotherOnItsHostReportsWithItsSsrc) {
  rist_rig rig(rist_delay_mode::none, false);
  const auto second_with_losses = [&](int first, int sender_port, bool stranger) {
    for (int tenth = 0; tenth < 10; ++tenth) {
      if (tenth % 5 == 0) rig.receive(sender_report(), loopback_port(sender_port), 1);
      if (stranger) rig.receive(sender_report(), loopback_port(77), 1);
      rig.stream(numbers_from(first + tenth * 20, 10));
      rig.lose({first + tenth * 20 + 10});
      rig.stream(numbers_from(first + tenth * 20 + 11, 9));
    }
  };
  rig.receive_rtcp(sender_report());
  for (int second = 0; second < 3; ++second) second_with_losses(second * 200, 10, true);
  std::multiset<int> ports = rig.requests_and_blocks_by_port();
  EXPECT_GT(ports.size(), 20U);
  EXPECT_EQ(ports.count(10), ports.size()) << ::testing::PrintToString(ports);

  // Its RTCP port is rebound, and the stranger has stopped.
  for (int second = 3; second < 6; ++second) second_with_losses(second * 200, 12, false);
  rig.requests_and_blocks_by_port();
  for (int second = 6; second < 9; ++second) second_with_losses(second * 200, 12, false);
  ports = rig.requests_and_blocks_by_port();
  EXPECT_GT(ports.size(), 20U);
  EXPECT_EQ(ports.count(12), ports.size()) << ::testing::PrintToString(ports);
}

TEST(RistSource, DoesNotForgetThatItHeardRtcpWhenItsStatisticsAreReset) {
  rist_rig rig;
  rig.stream({0, 1, 2});
  rig.wait_ms(11'000);
  rig.source->reset_statistics();
  rig.stream({3});
  EXPECT_THAT(rig.owner.numbers(), ElementsAre(0, 1, 2, 3));
}

TEST(RistSource, TakesAStreamWithAnOddSsrcAsPlainRtpWithoutItsReports) {
  rist_rig rig(rist_delay_mode::full_latency, false);
  rig.stream_ssrc = ssrc + 1;
  rig.stream({1, 3, 2});
  rig.receive_rtcp(sender_report());
  rig.stream({4});
  EXPECT_THAT(rig.owner.alerts, ElementsAre(stream_health::not_rist));
  EXPECT_THAT(rig.owner.numbers(), ElementsAre(1, 2, 3, 4));
  rig.wait_ms(1000);
  EXPECT_EQ(rig.statistics().receive.packets, 5U);
}

// Those who sent RTCP before the stream showed itself to be plain RTP still get the name in empty reports, until they
// have been silent for ten seconds.
TEST(RistSource, IntroducesItselfToItsRtcpPeersAfterTakingAStreamAsPlainRtp) {
  rist_rig rig;
  rig.stream_ssrc = ssrc + 1;
  rig.stream(numbers_from(1, 3));
  EXPECT_THAT(rig.owner.alerts, ElementsAre(stream_health::not_rist));
  rig.source->sent.clear();
  rig.wait_ms(1000);
  ASSERT_THAT(rig.source->sent, ::testing::SizeIs(10));
  for (const byte_vector& report : rig.source->sent) {
    EXPECT_TRUE(same_bytes(byte_view(report).first(4), from_hex("80C9 0001")));
    EXPECT_EQ(report.at(9), 202);
    EXPECT_EQ(report.size(), 8 + 4 * (std::size_t{reader_at(report, 10).u16_be()} + 1))
        << "an RR without a block, then SDES alone";
  }
  rig.wait_ms(9100);
  rig.source->sent.clear();
  rig.wait_ms(1000);
  EXPECT_THAT(rig.source->sent, IsEmpty());
}

TEST(RistSource, DropsMalformedDatagramsAndGoesOn) {
  rist_rig rig;
  rig.receive(bytes_of("garbage, odd where an SSRC would be"));
  rig.stream(numbers_from(0, 5));
  rig.lose({5});
  rig.stream(numbers_from(6, 15));

  // None of these may pass for the retransmission of packet 5.
  const byte_vector answer = rtp_packet({.sequence = 5, .ssrc = ssrc + 1});
  for (std::size_t size = 0; size < 12 + 188; ++size) {
    if (size != 12) rig.receive(byte_view(answer).first(size));
  }
  rig.receive(from_hex("9F21 0005 00000000 00001235"));
  rig.receive(from_hex("9021 0005 00000000 00001235 0000 FFFF"));
  for_each_damaged(sender_report(), 2000, [&](byte_view damaged) {
    if (damaged.size() < 2 || damaged[1] == 200) rig.receive_rtcp(damaged);
  });
  EXPECT_EQ(rig.owner.count(), 5U);

  rig.resend(5);
  rig.stream(numbers_from(21, 9));
  EXPECT_EQ(rig.owner.numbers(), numbers_from(0, 30));
}

TEST(RistSource, SurvivesDamagedPacketsOfItsOwnStream) {
  rist_rig rig(rist_delay_mode::full_latency);
  rig.stream(numbers_from(0, 20));
  for (const std::uint32_t from : {ssrc, ssrc + 1}) {
    byte_vector packet = rtp_packet({.sequence = 25, .ssrc = from});
    packet.resize(12 + 188);
    for_each_damaged(packet, 3000, [&](byte_view damaged) {
      rig.wait_ms(1);
      rig.receive(damaged);
    });
  }
  rig.wait_ms(600);
  rig.stream_ssrc = 0xABCD'EF00;
  rig.stream(numbers_from(40'000, 20));
  rig.wait_ms(2000);
  const number_list numbers = rig.owner.numbers();
  EXPECT_EQ(number_list(numbers.end() - 20, numbers.end()), numbers_from(40'000, 20));
}

TEST(RistSource, AnswersFromItsRtcpPortAndMayBeStoppedFromItsTimer) {
  source_rig<rist_source> rig(rist_settings{.latency_ms = 300, .delay_mode = rist_delay_mode::full_latency});
  ASSERT_TRUE(rig.start());
  rig.peer.send_to(asio::buffer(sender_report()), loopback_port(rig.port + 1));
  ASSERT_TRUE(rig.run_until([&] { return rig.peer.available() > 0; }));
  std::array<std::uint8_t, 1500> report{};
  udp_endpoint from;
  rig.peer.receive_from(asio::buffer(report), from);
  EXPECT_EQ(from, loopback_port(rig.port + 1));
  EXPECT_EQ(report[1], 201);

  rig.owner.on_data = [&] { rig.source->stop(); };
  rig.receive_rtp({1, 2, 3});
  ASSERT_TRUE(rig.run_until([&] { return rig.io.stopped(); }));
  EXPECT_THAT(rig.owner.numbers(), ElementsAre(1));
}

// An owner may ask under a lock of its own that its handlers take too.
TEST(RistSource, AnswersQueriesWhileAHandlerRunsAndStopsFromAnotherThread) {
  source_rig<rist_source> rig(rist_settings{.latency_ms = 300});
  std::atomic<bool> in_handler = false;
  std::atomic<bool> answered = false;
  rig.owner.on_data = [&] {
    in_handler = true;
    EXPECT_TRUE(wait_until([&] { return answered.load(); }));
  };
  ASSERT_TRUE(rig.start());
  rig.send(sender_report(), 1);
  for (const int sequence : numbers_from(0, 50)) {
    rig.peer.send_to(asio::buffer(rtp_packet({.sequence = sequence})), loopback_port(rig.port));
  }
  const std::jthread io_thread([&] { rig.io.run(); });

  EXPECT_TRUE(wait_until([&] { return in_handler.load(); }));
  EXPECT_TRUE(rig.source->get_statistics());
  EXPECT_EQ(rig.source->get_local_address(), "127.0.0.1");
  answered = true;
  EXPECT_TRUE(wait_until([&] { return rig.statistics().receive.packets > 10; }));
  rig.source->stop();
}

}  // namespace
}  // namespace ulvo::testing
