// Whether a streak goes on from the last datagram sent, by its first datagram's mark and the continuity counters.
#include "failover/stitching/sent_seams.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "failover/packets/datagram_hash.h"
#include "foundation/buffer/buffer_ptr.h"

#include "support/bytes.h"
#include "ts/packet/ts_header.h"
#include "wire/byte_writer.h"

namespace ulvo::testing {
namespace {

constexpr std::uint16_t video = 256;
constexpr std::uint64_t pcr = 27'000'000;

// Seven packets of video counted on from `cc`.
byte_vector video_datagram(unsigned cc) {
  byte_vector bytes(ts_datagram_size, 0xFF);
  unsigned counter = cc;
  for (std::uint8_t* packet : ts_packets(byte_span(bytes))) ts_write_header(packet, counter++ % 16, video, false);
  return bytes;
}

byte_vector null_datagram() {
  byte_vector bytes(ts_datagram_size, 0xFF);
  for (std::uint8_t* packet : ts_packets(byte_span(bytes))) ts_write_null_packet(packet);
  return bytes;
}

const std::string member = "a";

// The datagram `places` on from the PCR's, by its member's count of bytes.
saved_buffer_with_hash record_of(const byte_vector& bytes, std::uint64_t places, std::int64_t arrival_ms,
                                 bool after_loss = false) {
  saved_buffer record(member_packet{.raw_data = copy_to_buffer(bytes)});
  record.raw_data.set_flag_a(after_loss);
  record.source = &member;
  record.report_time = arrival_ms;
  record.marks[classification_method::ts_content] = ts_content_mark(pcr, places * ts_datagram_size);
  return saved_buffer_with_hash(std::move(record));
}

// The last video sent ends at counter 15. A member's null datagram has the mark of the very next place; its count of
// bytes puts it there whether the stream had it there or the member handed it over again from long before, in the
// middle of a loss of its own that it has yet to see. The datagram with media after it, where nothing was lost
// between, tells which: its counters go on from what was sent, or break with it.
TEST(SentSeams, ANullDatagramRightAfterTheLastSentGoesOnFromItOnlyWhereItsMembersNextMediaDoesToo) {
  sent_history sent(16'000'000);
  sent.note_sent(record_of(video_datagram(9), 0, 100).record, classification_method::ts_content);
  ASSERT_EQ(record_of(null_datagram(), 1, 101).hash, null_datagram_hash());

  struct streak_case {
    const char* what;
    std::vector<saved_buffer_with_hash> unsent;
    bool goes_on;
  };
  std::vector<streak_case> cases;
  const auto add = [&](const char* what, bool goes_on, auto... records) {
    streak_case each{.what = what, .goes_on = goes_on};
    (each.unsent.push_back(std::move(records)), ...);
    cases.push_back(std::move(each));
  };
  add("nulls alone", true, record_of(null_datagram(), 1, 101));
  add("then video that goes on", true, record_of(null_datagram(), 1, 101), record_of(video_datagram(0), 2, 102));
  add("then video that breaks with what was sent", false, record_of(null_datagram(), 1, 101),
      record_of(video_datagram(5), 2, 102));
  add("then video after a loss of its member", true, record_of(null_datagram(), 1, 101),
      record_of(video_datagram(5), 9, 110, true));
  add("video right after it, going on", true, record_of(video_datagram(0), 1, 101));
  add("video right after it, breaking", false, record_of(video_datagram(5), 1, 101));
  for (const streak_case& each : cases) EXPECT_EQ(goes_on_from_sent(each.unsent, sent), each.goes_on) << each.what;
}

// Member a's video went out, and after it null datagrams. A streak of a's that opens right after the last of those in
// a's own order does not go on from that video's counters: a datagram it lost before the null datagrams would lie
// between the two, whatever the null datagrams' own order says, and nothing remembers whether it did.
TEST(SentSeams, AStreakFollowsTheLastMediaSentOnlyWhereNothingWentOutSince) {
  const std::string other = "b";
  struct sent_case {
    const char* what;
    std::vector<std::pair<std::uint64_t, bool>> nulls_sent;  // a's arrival order of each, and whether after a loss.
    bool from_other = false;
    bool follows;
  };
  const std::vector<sent_case> cases{
      {"the video last", {}, false, true},
      {"a's null datagrams, nothing lost, which nothing remembers", {{11, false}, {12, false}}, false, false},
      {"a's null datagram after a loss of a's", {{12, true}}, false, false},
      {"a's null datagrams, the second after a loss", {{11, false}, {13, true}}, false, false},
      {"another member's null datagram", {{11, false}}, true, false},
  };
  for (const sent_case& each : cases) {
    sent_history sent(16'000'000);
    saved_buffer_with_hash video_sent = record_of(video_datagram(9), 0, 100);
    video_sent.record.arrival_order = 10;
    sent.note_sent(video_sent.record, classification_method::ts_content);
    std::uint64_t last_order = 10;
    for (const auto& [order, after_loss] : each.nulls_sent) {
      saved_buffer_with_hash null = record_of(null_datagram(), 1, 101, after_loss);
      null.record.arrival_order = order;
      if (each.from_other) null.record.source = &other;
      sent.note_sent(null.record, classification_method::ts_content);
      last_order = order;
    }
    std::vector<saved_buffer_with_hash> unsent;
    unsent.push_back(record_of(video_datagram(0), 2, 102));
    unsent.back().record.arrival_order = last_order + 1;
    EXPECT_EQ(follows_right_after_own_media_sent(unsent, taken_streaks::streak{}, sent), each.follows) << each.what;
  }
}

// A member that held its datagrams, as where its thread starved, gives one that it handed over unpaced the time of the
// hand-over; what it had after that one, paced by its PCRs, tells when it came, within the pace's doubt.
TEST(SentSeams, ADatagramCameNoLaterThanWhatItsMemberHadAfterIt) {
  constexpr std::int64_t doubt_ms = 25;
  std::vector<saved_buffer_with_hash> streak;
  streak.push_back(record_of(video_datagram(0), 1, 3000));
  streak.push_back(record_of(null_datagram(), 2, 3000));
  saved_buffer_with_hash paced = record_of(video_datagram(7), 5, 1000);
  paced.record.held_ms = 2000;
  streak.push_back(std::move(paced));

  EXPECT_EQ(latest_reach_ms(streak, 0, doubt_ms), 1000 + doubt_ms);
  EXPECT_EQ(latest_reach_ms(streak, 2, doubt_ms), 3000);
}

// A streak's first datagram is weighed against the others' first by when it reached the fastest member. One that
// follows a loss of its member, also across a null datagram, bears only the time when its starved member handed it
// over, and what that member had after it, paced by its PCRs, tells that it came earlier; one that follows what its
// member had right before keeps its own time, and a later datagram only bounds it, never puts it later.
TEST(SentSeams, AFirstDatagramAfterALossOfItsMemberCameNoLaterThanWhatItsMemberHadAfterIt) {
  constexpr std::int64_t doubt_ms = 25;
  struct reach_case {
    std::string what;
    bool after_loss;
    bool null_first;
    std::int64_t later_ms;
    std::int64_t reach_ms;
  };
  const std::vector<reach_case> cases = {
      {"after a loss", true, false, 1000, 1000 + doubt_ms},
      {"after a loss and a null datagram", true, true, 1000, 1000 + doubt_ms},
      {"after a loss, the later one handed over later", true, false, 4000, 3000},
      {"right after what its member had", false, false, 1000, 3000},
  };
  for (const reach_case& each : cases) {
    std::vector<saved_buffer_with_hash> unsent;
    if (each.null_first) unsent.push_back(record_of(null_datagram(), 0, 3000, each.after_loss));
    unsent.push_back(record_of(video_datagram(0), 1, 3000, each.after_loss && !each.null_first));
    saved_buffer_with_hash paced = record_of(video_datagram(7), 5, each.later_ms);
    paced.record.held_ms = 2000;
    unsent.push_back(std::move(paced));
    EXPECT_EQ(first_reach_ms(unsent, each.null_first ? 1 : 0, doubt_ms), each.reach_ms) << each.what;
  }
}

// The datagram right after the last sent reached the fastest member about when that one did, by their members' times:
// one that came long after it is not the next, whatever its counters say. Not where its time does not tell when its
// member had it, nor before anything was sent.
TEST(SentSeams, ADatagramThatCameLongAfterTheLastSentIsNotTheNext) {
  saved_buffer_with_hash unplaced = record_of(video_datagram(0), 0, 5'000);
  unplaced.record.marks = {};
  unplaced.record.came_after_hand_over_ms = std::numeric_limits<std::uint8_t>::max();
  EXPECT_FALSE(came_long_after_last_sent(record_of(video_datagram(0), 2, 5'000).record, sent_history(16'000'000)))
      << "nothing sent";
  sent_history sent(16'000'000);
  sent.note_sent(record_of(video_datagram(9), 1, 1'000).record, classification_method::ts_content);
  EXPECT_FALSE(came_long_after_last_sent(record_of(video_datagram(0), 2, 1'150).record, sent)) << "near it";
  EXPECT_TRUE(came_long_after_last_sent(record_of(video_datagram(0), 2, 1'200).record, sent)) << "long after it";
  EXPECT_FALSE(came_long_after_last_sent(unplaced.record, sent)) << "its time tells nothing";
}

}  // namespace
}  // namespace ulvo::testing
