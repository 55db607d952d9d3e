/*
 * Drives a failover_group and checks what goes out, from which member, and what is counted. Some
 * tests play the clip through members whose paths have outages, on the rig's own clock; others
 * hand single packets to a member and then let the rig run the group's passes. The rig gathers the
 * output, so the checks come after play or run_for. The last test does without the rig and runs an
 * io_context itself, with a handler that throws.
 */
#include "failover/group/failover_group.h"

#include <gmock/gmock.h>

#include <stdexcept>

#include "group_rig.h"

namespace ulvo::testing {
namespace {

using ::testing::AllOf;
using ::testing::Each;
using ::testing::Ge;
using ::testing::Le;

// index_at gives the first datagram sent at or after that time, so the list ends with the last one
// sent before it. The clip has to be at least that long, as nothing here stops at its end.
datagram_list first_seconds(std::int64_t seconds) {
  return {clip_datagrams().begin(),
          clip_datagrams().begin() + static_cast<std::ptrdiff_t>(index_at(seconds * ms_per_second))};
}

// The length of each stretch of the stream that the output skips.
std::vector<std::int64_t> gaps_ms(const group_rig& rig) {
  const std::vector<std::size_t> indices = rig.output_indices();
  std::vector<std::int64_t> gaps;
  // A gap is the time between the send times on both sides of it: output 4, 5, 9 gives one entry,
  // the time of 9 less that of 5. A repeated or late datagram makes an entry as well, of zero or
  // less, so expecting exactly one gap of a given length rules those out too.
  for (std::size_t i = 1; i < indices.size(); ++i) {
    if (indices[i] != indices[i - 1] + 1) gaps.push_back(send_time_ms(indices[i]) - send_time_ms(indices[i - 1]));
  }
  return gaps;
}

TEST(FailoverGroup, AnotherSourceTakesOverAfterTheTimeOutAndKeepsItsPlace) {
  constexpr std::int64_t latency_ms = 300;
  const struct {
    const char* name;
    failover_mode mode;
    std::int32_t first_priority;
    // The stretch lost at the switch. The check allows 5 ms less and 8 ms more, so 200 admits 195
    // to 208.
    std::int64_t gap_ms;
  } cases[] = {
      {"lower level", failover_mode::merge_all, 2, 200},
      {"lower level, no buffering", failover_mode::failover_only, 2, latency_ms},
      {"same level, no buffering", failover_mode::failover_only, 1, latency_ms},
      {"same level, before the first verdict", failover_mode::merge_all, 1, latency_ms},
  };
  for (const auto& [name, mode, first_priority, gap_ms] : cases) {
    // A switch has to succeed whether or not it falls on the arrival of a packet.
    for (const std::int64_t delay_ms : {0, 1, 2}) {
      SCOPED_TRACE(name + std::to_string(delay_ms));
      group_rig rig(mode, latency_ms);
      rig.join({.priority = first_priority, .down_from_ms = 1200, .down_until_ms = 2000});
      rig.join({.priority = 1, .delay_ms = delay_ms});

      // In two seconds a's outage lasts to the end of the stream. The lower-level cases play a
      // third second, in which a delivers again, and b must still be the source after a single
      // switch.
      rig.play(first_seconds(2 + (first_priority > 1)));

      EXPECT_THAT(gaps_ms(rig), ::testing::ElementsAre(AllOf(Ge(gap_ms - 5), Le(gap_ms + 8))));
      // All that a received before its outage went out from it, and nothing that it received after
      // 2000 ms.
      EXPECT_EQ(rig.packets_from("a"), index_at(1200));
      EXPECT_EQ(rig.group().current_source_name(), "b");
      EXPECT_EQ(rig.group().counters().source_switches, 1U);
    }
  }
}

TEST(FailoverGroup, PriorityZeroGivesWayAsSoonAsAHigherLevelDelivers) {
  group_rig rig(failover_mode::failover_only, 100);
  rig.join({.priority = 1, .down_from_ms = 500, .down_until_ms = 1500});
  rig.join({.priority = 0});

  rig.play(first_seconds(2));

  EXPECT_EQ(rig.group().current_source_name(), "a");
  // One switch to b during a's outage and one back; the first choice of a source does not count as
  // a switch.
  EXPECT_EQ(rig.group().counters().source_switches, 2U);
}

TEST(FailoverGroup, ReportsAnOutage) {
  group_rig rig(failover_mode::merge_all, 300);
  rig.join();
  rig.play(first_seconds(1));
  EXPECT_EQ(rig.group().get_status(), connection_state::connected);

  // play went on for the latency and 200 ms more, so the group still counted as connected about
  // half a second after the last datagram. The error comes first, and the state changes only with
  // the longer silence.
  rig.run_for(200);
  EXPECT_EQ(rig.group().get_error_code(), data_error::no_source);
  rig.run_for(700);
  EXPECT_EQ(rig.group().get_status(), connection_state::connecting);
  EXPECT_EQ(rig.group().get_error_code(), data_error::timeout);
}

TEST(FailoverGroup, ALockedMemberIsTheOnlySourceWhateverItsPriority) {
  group_rig rig(failover_mode::merge_all, 300);
  rig.join({.priority = 2});
  rig.join({.priority = 1, .down_from_ms = 1000});
  EXPECT_FALSE(rig.group().lock_source("nobody"));
  ASSERT_TRUE(rig.group().lock_source("b"));

  rig.play(first_seconds(2));

  // b falls silent at 1000 ms, yet a sends nothing: the lock holds through an outage of the locked
  // member.
  EXPECT_EQ(rig.packets_from("a"), 0U);
  EXPECT_EQ(rig.packets_from("b"), index_at(1000));
}

TEST(FailoverGroup, MembersOfOneNameStayApartAndRejoiningLeavesNothingBehind) {
  group_rig rig(failover_mode::merge_all, 300);
  failover_group& group = rig.group();
  const auto first = group.join({.channel_name = "news", .index = 0});
  const auto second = group.join({.channel_name = "news", .index = 1});
  // The second argument is the member that the new one replaces, which may keep its name, as here,
  // or change it, as below.
  const auto second_again = group.join({.channel_name = "news", .index = 1}, second);
  const auto renamed = group.join({.channel_name = "sport", .index = 0}, first);

  EXPECT_EQ(first->get_id(), "news.compound_candidate.for.rig");
  // The id news.compound_candidate.for.rig is gone with the member that was renamed; a member of
  // index 1 carries the index as a suffix.
  EXPECT_THAT(
      group.get_component_statistics(),
      ::testing::ElementsAre(::testing::Key("news.compound_candidate.for.rig.1"), ::testing::Key(renamed->get_id())));
  EXPECT_FALSE(second->is_running());
  EXPECT_TRUE(second_again->is_running());
}

// The second copy of sequence 3 does not go out: the output never repeats itself.
TEST(FailoverGroup, CountsRtpGapsAsLossesUnlessTheTimeJumps) {
  group_rig rig(failover_mode::failover_only, 100);
  compound_stream_candidate& member = rig.join();
  // Sequence number and timestamp of each packet. The payload is the same in all of them, so only
  // the numbering tells a copy from a new packet.
  const rtp_numbering packets[] = {{65534, 0}, {65535, 10}, {0, 20}, {3, 30}, {3, 30}, {9, 6'000'000}, {20, 5}};
  for (const rtp_numbering& numbering : packets) {
    member.send_raw_data(
        {.raw_data = copy_to_buffer(in_rtp({clip_datagrams()[0]}, numbering)[0]), .pass_through = true});
  }
  rig.run_for(1);

  // Only 1 and 2 are lost. The step from 65535 to 0 is a plain wrap, while 9 comes with a leap of
  // about 67 seconds at 90 kHz and 20 with a step back in time, so both count as overflows and not
  // as losses.
  EXPECT_EQ(rig.group().counters().lost_packets, 2U);
  EXPECT_EQ(rig.group().counters().overflows, 2U);
  EXPECT_EQ(rig.group().counters().copies_dropped, 1U);
  EXPECT_EQ(rig.group().get_statistics()->receive.duplicates, 1U);
  // Seven packets less the copy, each a datagram of 1316 bytes behind an RTP header of 12.
  EXPECT_EQ(rig.group().get_statistics()->receive.bytes, 6U * 1328);

  rig.group().reset_statistics();
  EXPECT_EQ(rig.group().counters().overflows, 0U);
  EXPECT_EQ(rig.group().get_statistics()->receive.duplicates, 0U);
  EXPECT_EQ(rig.group().get_statistics()->receive.packets, 0U);
  // The reset reaches the members' own statistics as well as the group's.
  EXPECT_EQ(rig.packets_from("a"), 0U);
}

// Whatever a member hands on, the output never repeats itself and never goes back, but follows a new start.
TEST(FailoverGroup, DropsAndCountsWhatItHasSentOrGonePast) {
  group_rig rig(failover_mode::failover_only, 100);
  compound_stream_candidate& member = rig.join();
  // The second 11 is a copy and 9 comes after 11 has gone out; both are dropped and counted as
  // duplicates. 500 lies far ahead in number and time and is followed as a new start.
  const rtp_numbering packets[] = {{10, 9'000}, {11, 9'090}, {11, 9'090}, {9, 8'910}, {12, 9'180}, {500, 900'000'000}};
  for (const rtp_numbering& numbering : packets) {
    member.send_raw_data(
        {.raw_data = copy_to_buffer(in_rtp({clip_datagrams()[0]}, numbering)[0]), .pass_through = true});
  }
  rig.run_for(1);

  std::vector<std::uint16_t> sequences;
  for (const group_rig::output_packet& packet : rig.output()) {
    sequences.push_back(rtp_get_seq(packet.data.payload.bytes()));
  }
  EXPECT_THAT(sequences, ::testing::ElementsAre(10, 11, 12, 500));
  EXPECT_EQ(rig.group().get_statistics()->receive.duplicates, 2U);
}

TEST(FailoverGroup, FormsNativePacketsFromDecodedOnesOfAnySize) {
  byte_vector stuffing(ts_datagram_size);
  for (std::uint8_t* packet : ts_packets(std::span(stuffing))) ts_write_null_packet(packet);
  const byte_vector oversized = seeded_bytes(4000);
  group_rig rig(failover_mode::failover_only, 100);
  compound_stream_candidate& member = rig.join();

  // Only a payload is given, no packet, so the group has to form the packet itself.
  ASSERT_TRUE(member.send_data({.payload = copy_to_buffer(oversized)}, 0));
  ASSERT_TRUE(member.send_data({.payload = copy_to_buffer(in_rtp({stuffing})[0])}, 0));
  rig.run_for(1);

  ASSERT_EQ(rig.output().size(), 2U);
  const buffer_ptr& plain = rig.output()[0].data.packet;
  // Bytes that are not a transport stream follow the first byte as they are, even 4000 of them,
  // and 12 zeroed bytes stay free in front of the packet.
  EXPECT_THAT(byte_vector(plain.headroom().begin(), plain.headroom().end()), AllOf(::testing::SizeIs(12), Each(0)));
  EXPECT_EQ(plain.bytes()[0], 0x04);
  EXPECT_TRUE(same_bytes(plain.bytes().subspan(1), oversized));

  const byte_view compressed = rig.output()[1].data.packet.bytes();
  std::size_t consumed = 0;
  // The transport stream is compressed instead, under another first byte. Decompressing gives back
  // the bare datagram, without the RTP header that went in.
  EXPECT_EQ(compressed[0], 0x0C);
  EXPECT_TRUE(
      same_bytes(ts_compressor::decompress_to_new_buffer(compressed.subspan(1), 0, consumed).bytes(), stuffing));
}

TEST(FailoverGroup, PassesOnWhatItCannotDecodeUnlessItIsAStrangers) {
  const byte_vector encrypted = from_hex("10 0102030405 deadbeef");
  byte_vector clear{0x00};
  clear.insert(clear.end(), clip_datagrams()[0].begin(), clip_datagrams()[0].end());
  group_rig rig(failover_mode::failover_only, 100);
  compound_stream_candidate& member = rig.join();

  // With an SSRC other than the expected one, a packet that cannot be decoded is refused and never
  // reaches the output, which holds two packets at the end.
  EXPECT_FALSE(member.send_data({.packet = copy_to_buffer(encrypted)}, member.expected_ssrc() + 1));
  EXPECT_TRUE(member.send_data({.packet = copy_to_buffer(encrypted)}, member.expected_ssrc()));
  EXPECT_TRUE(member.is_black_box());
  EXPECT_TRUE(member.send_data({.packet = copy_to_buffer(clear)}, member.expected_ssrc()));
  // The state follows the latest packet: one that can be read ends it.
  EXPECT_FALSE(member.is_black_box());
  rig.run_for(1);

  ASSERT_EQ(rig.output().size(), 2U);
  EXPECT_TRUE(same_bytes(rig.output()[0].data.packet.bytes(), encrypted));
  // There is no payload to hand on, so a receiver of the output has to be ready for a packet
  // alone.
  EXPECT_FALSE(rig.output()[0].data.payload);
  EXPECT_TRUE(same_bytes(rig.output()[1].data.packet.bytes(), clear));
  EXPECT_TRUE(same_bytes(rig.output()[1].data.payload.bytes(), clip_datagrams()[0]));
}

TEST(FailoverGroup, GoesOnAfterAnExceptionAndLeavesNoWorkWhenStopped) {
  struct throwing_handler : data_source_data_handler {
    bool on_data_source_new_data(const delivery&) override { throw std::runtime_error("refused"); }
    bool on_data_source_new_info(std::shared_ptr<data_source>, const std::optional<source_description>&) override {
      return true;
    }
  } handler;
  asio::io_context io;
  // Settings below zero must not keep the group from starting. It holds a plain pointer to the
  // handler, which is declared first and so outlives it.
  const auto group = std::make_shared<failover_group>(failover_settings{.latency_ms = -5, .bitrate = -1}, &handler, io);
  const auto member = group->join({.channel_name = "a"});
  ASSERT_TRUE(group->start());

  for (int packet = 0; packet < 2; ++packet) {
    member->send_raw_data(
        {.raw_data = copy_to_buffer(clip_datagrams()[static_cast<std::size_t>(packet)]), .pass_through = true});
    // The exception leaves through run, which Asio allows to be called again without a restart.
    // That the second round throws too shows that the group went on working after the first.
    EXPECT_THROW(io.run(), std::runtime_error);
  }
  group->stop();
  // Returns only once no work is left, so a timer that kept renewing itself would hang the test
  // here.
  io.run();
  // No handler still holds the group, and neither does the member, which is alive at this point.
  EXPECT_EQ(group.use_count(), 1);
}

}  // namespace
}  // namespace ulvo::testing
