// What a level remembers of what it sent: which of a member's queued datagrams copy one sent.
#include "failover/merging/sent_history.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "failover/packets/datagram_hash.h"
#include "support/bytes.h"
#include "ts/packet/ts_header.h"

namespace ulvo::testing {
namespace {

constexpr std::uint16_t filler_pid = 0x101;
constexpr std::uint16_t media_pid = 0x100;

// Filler data of `packets` packets: its bytes come again once the continuity counter has gone round.
byte_vector filler_datagram(unsigned cc, std::size_t packets = 7) {
  byte_vector datagram(packets * ts_packet_size, ts_stuffing_byte);
  unsigned counter = cc;
  for (std::uint8_t* packet : ts_packets(std::span(datagram))) ts_write_header(packet, counter++, filler_pid, false);
  return datagram;
}

const std::string member_a = "a";
const std::string member_b = "b";
const std::string member_c = "c";

saved_buffer record_of(const std::string& member, std::uint64_t order, const byte_vector& datagram,
                       std::int64_t arrival_ms, bool after_loss = false) {
  saved_buffer record(member_packet{.raw_data = copy_to_buffer(datagram)});
  record.raw_data.set_flag_a(after_loss);
  record.source = &member;
  record.arrival_order = order;
  record.report_time = arrival_ms;
  return record;
}

// Member a's filler went out, three datagrams in its own order; member b delivered the first of them at about the same
// time, and the second 8 ms after a did: more than filler copies may lie apart by their times alone at this bitrate, as
// where both paths jitter.
struct sent_filler : ::testing::Test {
  sent_filler() {
    history.note_sent(record_of(member_a, 10, first, 100), classification_method::ts_content);
    sent_first = history.sent_generation();
    history.note_sent(record_of(member_a, 11, second, 101), classification_method::ts_content);
    history.note_sent(record_of(member_a, 12, third, 102), classification_method::ts_content);
  }

  sent_history history{16'000'000};
  const byte_vector first = filler_datagram(0, 3);
  const byte_vector second = filler_datagram(3, 2);
  const byte_vector third = filler_datagram(5, 4);
  std::uint64_t sent_first = 0;
};

TEST_F(sent_filler, TheNextOfAMembersCopyInItsOrderCopiesTheNextSentWhateverTheTimes) {
  const saved_buffer copy_of_first = record_of(member_b, 40, first, 101);
  ASSERT_EQ(history.copied_sent(copy_of_first, 0, false, {}), sent_first);
  const sent_history::member_copy previous{.arrival_order = 40, .sent = sent_first};

  const saved_buffer late_copy_of_second = record_of(member_b, 41, second, 109);
  EXPECT_FALSE(history.copies_sent(late_copy_of_second, 0));
  EXPECT_EQ(history.copied_sent(late_copy_of_second, 0, false, previous), sent_first + 1);
}

// Where either member's order leaves room for another datagram between the two, or the bytes differ, only the times
// tell, and they do not.
TEST_F(sent_filler, NoneWhereAnOrderLeavesRoomBetween) {
  const sent_history::member_copy previous{.arrival_order = 40, .sent = sent_first};
  struct no_copy {
    const char* what;
    saved_buffer record;
    sent_history::member_copy previous;
  };
  const std::vector<no_copy> cases{
      {"its member lost what came before it", record_of(member_b, 41, second, 109, true), previous},
      {"it is not the next in its member's order", record_of(member_b, 42, second, 109), previous},
      {"nothing of its member copied one sent", record_of(member_b, 41, second, 109), {}},
      {"it has other bytes", record_of(member_b, 41, third, 109), previous},
      {"it came later than copies may", record_of(member_b, 41, second, 160), previous},
  };
  for (const no_copy& each : cases)
    EXPECT_EQ(history.copied_sent(each.record, 0, false, each.previous), 0U) << each.what;
}

TEST(sent_history, NoneWhereWhatWentOutNextMayNotFollowInTheStream) {
  const byte_vector first = filler_datagram(0, 3);
  const byte_vector second = filler_datagram(3, 2);
  for (const bool from_another : {true, false}) {
    sent_history history(16'000'000);
    history.note_sent(record_of(member_a, 10, first, 100), classification_method::ts_content);
    const std::uint64_t sent_first = history.sent_generation();
    // From another member, or from a's after a loss of its own.
    history.note_sent(from_another ? record_of(member_c, 70, second, 101) : record_of(member_a, 11, second, 101, true),
                      classification_method::ts_content);
    EXPECT_EQ(
        history.copied_sent(record_of(member_b, 41, second, 109), 0, false, {.arrival_order = 40, .sent = sent_first}),
        0U)
        << (from_another ? "another member" : "after a loss");
  }
}

// Member a's filler went out, then member c's next datagram, where c had delivered it right after its own copy of a's:
// c's order puts the two side by side in the stream, as a's own order would. Member b's next after its copy of a's, 8
// ms after c's, more than filler copies may lie apart by their times alone, is then the copy of c's. Where c's copy was
// of an earlier one sent, or lay further back in c's order, or c lost what came before its datagram, nothing ties the
// place of c's datagram to b's.
TEST(sent_history, TheNextOfAMembersCopyCopiesWhatAnotherSentRightAfterItsOwnCopy) {
  const byte_vector earlier = filler_datagram(9, 4);
  const byte_vector first = filler_datagram(0, 3);
  const byte_vector second = filler_datagram(3, 2);
  struct switch_case {
    const char* what;
    std::uint64_t c_copy_order;
    bool c_copy_of_earlier;
    bool c_after_loss;
    std::uint64_t copied;  // 1 for c's, 0 for none.
  };
  const std::vector<switch_case> cases{
      {"right after c's copy of a's", 69, false, false, 1},
      {"c's copy of a's two before it", 68, false, false, 0},
      {"right after c's copy of the one before a's", 69, true, false, 0},
      {"right after c's copy, after a loss of c's", 69, false, true, 0},
  };
  for (const switch_case& each : cases) {
    sent_history history(16'000'000);
    history.note_sent(record_of(member_a, 9, earlier, 99), classification_method::ts_content);
    history.note_sent(record_of(member_a, 10, first, 100), classification_method::ts_content);
    const std::uint64_t sent_first = history.sent_generation();
    const sent_history::member_copy c_copy{.arrival_order = each.c_copy_order,
                                           .sent = each.c_copy_of_earlier ? sent_first - 1 : sent_first};
    history.note_sent(record_of(member_c, 70, second, 101, each.c_after_loss), classification_method::ts_content,
                      c_copy);

    const saved_buffer b_next = record_of(member_b, 41, second, 109);
    EXPECT_EQ(history.copied_sent(b_next, 0, false, {.arrival_order = 40, .sent = sent_first}),
              each.copied != 0 ? sent_first + 1 : 0U)
        << each.what;
  }
}

// Member b let go of its own copy of the third datagram sent, or stitching took b's copy of the first from its queue
// while a's went out; the datagram after it in b's order has other bytes, and the next has those of the first one
// sent, within the times that filler copies may lie apart. Coming after b's copy, whatever b lost between, as a member
// delivers in the stream's order, it is the next round of those bytes and keeps what lies before it; where b's copy
// came after it, or b copied nothing sent, it is taken for the copy.
TEST_F(sent_filler, FillerAfterAMembersCopyOfALaterOneSentIsTheNextRound) {
  const sent_history::member_copy copy_of_third{.arrival_order = 42, .sent = sent_first + 2};
  const byte_vector between = filler_datagram(9, 5);
  struct streak_case {
    const char* what;
    sent_history::member_copy own;
    bool after_loss;
    std::uint64_t copy_taken_order;  // Of b's copy of the first that stitching took; 0 for none.
    std::size_t already_sent;
  };
  const std::vector<streak_case> cases{
      {"after b's copy of the third", copy_of_third, false, 0, 0},
      {"after b's copy of the first itself", {.arrival_order = 42, .sent = sent_first}, false, 0, 0},
      {"before b's copy", {.arrival_order = 50, .sent = sent_first + 2}, false, 0, 2},
      {"after a loss of b's", copy_of_third, true, 0, 0},
      {"after b's copy of the first that stitching took, and a loss of b's", {}, true, 40, 0},
      {"before b's copy of the first that stitching took", {}, false, 50, 2},
      {"with no copy of b's", {}, false, 0, 2},
  };
  for (const streak_case& each : cases) {
    std::vector<saved_buffer_with_hash> streak;
    streak.emplace_back(record_of(member_b, 43, between, 102));
    streak.emplace_back(record_of(member_b, 44, first, 103));
    streak.back().record.last_after_loss = each.after_loss ? 43 : 0;
    left_copies taken;
    if (each.copy_taken_order != 0) {
      const saved_buffer copy = record_of(member_b, each.copy_taken_order, first, 100);
      taken.note(copy, datagram_hash(copy.raw_data.bytes()), 100);
    }
    const sent_history::own_copy own{.member = member_b, .copy = each.own, .left = &taken};
    EXPECT_EQ(history.count_already_sent(streak, {&own, 1}), each.already_sent) << each.what;
  }
}

// Member a sent its three datagrams one right after another, so that nothing lies between them in the stream. Member b
// delivers in the stream's order: a datagram of b's with the bytes of the third, more than two on from b's copy of the
// first, lies past the third, however soon it came, and what b delivered before it has not gone out. Where b's order
// leaves room for a copy, or a's order for what b had between, nothing is told.
TEST_F(sent_filler, AMembersDatagramFurtherOnThanTheStreamHoldsSinceItsCopyLiesPastWhatWentOut) {
  const sent_history::member_copy copy_of_first{.arrival_order = 40, .sent = sent_first};
  const std::uint64_t sent_third = sent_first + 2;
  struct past_case {
    const char* what;
    sent_history::member_copy own;
    std::uint64_t order;
    bool past;
  };
  const std::vector<past_case> cases{
      {"three on from b's copy of the first", copy_of_first, 43, true},
      {"two on, where b had the second between", copy_of_first, 42, false},
      {"with b's copy of the third itself", {.arrival_order = 40, .sent = sent_third}, 43, false},
      {"before b's copy", {.arrival_order = 50, .sent = sent_first}, 43, false},
      {"with no copy of b's", {}, 43, false},
  };
  for (const past_case& each : cases) {
    EXPECT_EQ(history.delivered_past(each.own, sent_third, record_of(member_b, each.order, third, 102)), each.past)
        << each.what;
  }

  sent_history after_loss{16'000'000};
  after_loss.note_sent(record_of(member_a, 10, first, 100), classification_method::ts_content);
  after_loss.note_sent(record_of(member_a, 12, second, 101, true), classification_method::ts_content);
  EXPECT_FALSE(after_loss.delivered_past({.arrival_order = 40, .sent = after_loss.sent_generation() - 1},
                                         after_loss.sent_generation(), record_of(member_b, 45, second, 101)));
}

// Member a sent the first datagram itself. Its later filler with the same bytes, after a loss of its own, is the next
// round of them: a member delivers each datagram once. Member b's packet so is taken for b's copy.
TEST_F(sent_filler, FillerOfTheMemberThatSentTheSameBytesIsTheNextRoundWhateverItLostBetween) {
  for (const std::string* member : {&member_a, &member_b}) {
    std::vector<saved_buffer_with_hash> streak;
    streak.emplace_back(record_of(*member, 43, filler_datagram(9, 5), 102, true));
    streak.emplace_back(record_of(*member, 44, first, 103));
    streak.back().record.last_after_loss = 43;
    EXPECT_EQ(history.count_already_sent(streak, {}), member == &member_a ? 0U : 2U) << *member;
  }
}

// Member b's streak holds two datagrams that never went out, then a copy of the first one sent that b handed over
// again out of its place: it copies one sent, but what lies before it is not behind us.
TEST_F(sent_filler, ACopyHandedOverAgainCountsNothingBeforeItAsSent) {
  std::vector<saved_buffer_with_hash> streak;
  streak.emplace_back(record_of(member_b, 43, filler_datagram(9, 5), 102));
  streak.emplace_back(record_of(member_b, 44, filler_datagram(14, 1), 103));
  streak.emplace_back(record_of(member_b, 45, first, 103));
  EXPECT_EQ(history.count_already_sent(streak, {}), 3U);
  const auto replay = [](const saved_buffer& record) { return record.arrival_order == 45; };
  EXPECT_EQ(history.count_already_sent(streak, {}, replay), 0U);
}

// Member a's datagram of sound went out from a itself; a's streak then holds two datagrams of video that never went
// out, and a's copy of the sound again, whose counters went on from before the one that went out as those of a copy
// do, so that they did not tell it was handed over again. A member delivers each datagram once, in the stream's order:
// after its own copy of that very one, or of a later one, with nothing lost between, the bytes tell nothing of where
// the output stands. Where a lost something since its copy, or its copy came after, or it copied nothing, they do.
TEST(sent_history, MediaAfterItsMembersOwnCopyOfItThatWentOutCountsNothingBeforeItAsSent) {
  const auto datagram_of = [](std::uint16_t pid, unsigned cc) {
    byte_vector datagram(7 * ts_packet_size, 0x47);
    unsigned counter = cc;
    for (std::uint8_t* packet : ts_packets(std::span(datagram))) ts_write_header(packet, counter++, pid, false);
    return datagram;
  };
  constexpr std::uint16_t sound_pid = 0x102;
  const byte_vector sound = datagram_of(sound_pid, 9);
  struct replay_case {
    const char* what;
    std::uint64_t own_order;  // Of a's own copy; 0 for none.
    bool of_later = false;    // a's copy is of the one sent after the sound.
    bool lost_between = false;
    std::size_t already_sent = 3;
  };
  const std::vector<replay_case> cases{
      {"after a's own copy that went out", 10, false, false, 0},
      {"after a's copy of a later one sent", 10, true, false, 0},
      {"after a loss of a's since its copy", 10, false, true},
      {"before a's copy", 50},
      {"with no copy of a's", 0},
  };
  for (const replay_case& each : cases) {
    sent_history history(16'000'000);
    history.note_sent(record_of(member_a, 10, sound, 100), classification_method::ts_content);
    const std::uint64_t sent_sound = history.sent_generation();
    history.note_sent(record_of(member_b, 70, datagram_of(media_pid, 5), 101), classification_method::ts_content);
    std::vector<saved_buffer_with_hash> streak;
    streak.emplace_back(record_of(member_a, 11, datagram_of(media_pid, 12), 102));
    streak.emplace_back(record_of(member_a, 12, datagram_of(media_pid, 3), 104));
    streak.emplace_back(record_of(member_a, 13, sound, 106));
    streak.back().record.last_after_loss = each.lost_between ? 12 : 0;
    const sent_history::own_copy own{
        .member = member_a,
        .copy = each.own_order == 0 ? sent_history::member_copy{}
                                    : sent_history::member_copy{.arrival_order = each.own_order,
                                                                .sent = each.of_later ? sent_sound + 1 : sent_sound}};
    EXPECT_EQ(history.count_already_sent(streak, {&own, 1}), each.already_sent) << each.what;
  }
}

// Member a's datagram went out at 100; then one of member b's, handed over at 500. Where b's thread starved right after
// a loss of its own, nothing placed or held what it handed over then, and its time says nothing of how late the output
// stands: the latest arrival stays a's. Where a mark or b's pace placed it, or b handed it over as it came, it counts.
TEST(sent_history, TheLatestArrivalIsThatOfWhatWentOutWhoseTimeTellsWhenItCame) {
  struct arrival_case {
    const char* what;
    std::int64_t report_time;
    std::int64_t held_ms;
    std::uint8_t came_after_hand_over_ms;
    bool placed;
    std::int64_t latest_ms;
  };
  const std::vector<arrival_case> cases{
      {"handed over unplaced and unheld after a pause", 500, 0, 255, false, 100},
      {"handed over as it came", 500, 0, 16, false, 500},
      {"held by its pace", 130, 370, 255, false, 130},
      {"placed by its mark", 500, 0, 255, true, 500},
  };
  for (const arrival_case& each : cases) {
    sent_history history(16'000'000);
    history.note_sent(record_of(member_a, 10, filler_datagram(0), 100), classification_method::ts_content);
    saved_buffer record = record_of(member_b, 20, filler_datagram(7), each.report_time, true);
    record.held_ms = each.held_ms;
    record.came_after_hand_over_ms = each.came_after_hand_over_ms;
    if (each.placed) record.marks[classification_method::ts_content] = ts_content_mark(27'000, 0);
    history.note_sent(record, classification_method::ts_content);
    EXPECT_EQ(history.latest_arrival_ms(), each.latest_ms) << each.what;
  }
}

// A datagram without a place that went out after the last placed one reached the fastest member no sooner than that
// one, and no later than its member handed it over. Where its time tells when its member had it, that is its time;
// where the member handed it over unheld after a pause, as after its thread starved, only the first: the others' copies
// of what lies after it may have come long before the hand-over, and would seem to lie before it by their times. So
// too where a mark placed the first of such a backlog, right after the member's own loss: nothing held it back by its
// pace, its time is the hand-over, and it and the rest of the backlog came no sooner than what went out before them.
// Where the member had them as they came or held them, their time stands.
TEST(sent_history, NotesAnUnplacedDatagramAsComingWhenItsTimeTellsOrNoLaterThanWhatWentOutBefore) {
  struct unplaced_case {
    const char* what;
    bool after_placed_backlog;
    std::int64_t report_time;
    std::int64_t held_ms;
    std::uint8_t came_after_hand_over_ms;
    std::int64_t noted_ms;
  };
  const std::vector<unplaced_case> cases{
      {"handed over unheld after a pause", false, 3'000, 0, 255, 1'000},
      {"handed over so, before what went out came", false, 900, 0, 255, 900},
      {"handed over as it came", false, 3'000, 0, 16, 3'000},
      {"held by its pace", false, 1'200, 1'800, 255, 1'200},
      {"after a placed backlog handed over unheld after a pause", true, 3'000, 0, 255, 1'000},
      {"after a placed backlog handed over so, before what went out came", true, 900, 0, 255, 1'000},
      {"after a placed backlog handed over as it came", true, 3'000, 0, 16, 3'000},
      {"after a placed backlog held by its pace", true, 1'200, 1'800, 255, 1'200},
  };
  for (const unplaced_case& each : cases) {
    sent_history history(16'000'000);
    saved_buffer placed = record_of(member_a, 10, filler_datagram(0), 1'000);
    placed.marks[classification_method::ts_content] = ts_content_mark(27'000, 0);
    history.note_sent(placed, classification_method::ts_content);
    const auto hand_over = [&](saved_buffer& record) {
      record.held_ms = each.held_ms;
      record.came_after_hand_over_ms = each.came_after_hand_over_ms;
      history.note_sent(record, classification_method::ts_content);
    };
    if (!each.after_placed_backlog) {
      saved_buffer record = record_of(member_b, 20, filler_datagram(7), each.report_time, true);
      hand_over(record);
    } else {
      for (const std::uint64_t order : {20U, 21U}) {
        saved_buffer backlog = record_of(member_b, order, filler_datagram(order), each.report_time, order == 20);
        backlog.marks[classification_method::ts_content] = ts_content_mark(27'000, (order - 19) * 1'316);
        hand_over(backlog);
      }
      saved_buffer unplaced = record_of(member_b, 22, filler_datagram(22), 3'000);
      unplaced.came_after_hand_over_ms = 255;
      history.note_sent(unplaced, classification_method::ts_content);
    }
    EXPECT_EQ(history.last_position().unmarked_arrival_ms, each.noted_ms) << each.what;
  }
}

// Of the datagrams sent that carry media, the last sixteen are remembered, each with its bytes; the older ones' are let
// go of.
TEST(sent_history, RemembersTheBytesOfTheLastSixteenSentAndLetsGoOfTheOlder) {
  constexpr unsigned sent_count = 20;
  constexpr unsigned remembered = 16;
  sent_history history(16'000'000);
  std::vector<byte_vector> datagrams;
  std::vector<buffer_ptr> buffers;
  for (unsigned order = 1; order <= sent_count; ++order) {
    byte_vector media(7 * ts_packet_size, 0x47);
    unsigned counter = 0;
    const auto pid = static_cast<std::uint16_t>(media_pid + order);  // Bytes of its own.
    for (std::uint8_t* packet : ts_packets(std::span(media))) ts_write_header(packet, counter++, pid, false);
    const saved_buffer record = record_of(member_a, order, media, 100 + order);
    history.note_sent(record, classification_method::ts_content);
    datagrams.push_back(std::move(media));
    buffers.push_back(record.raw_data);
  }
  for (unsigned age = 0; age < sent_count; ++age) {
    const std::size_t index = sent_count - 1 - age;
    const bool kept = age < remembered;
    EXPECT_EQ(history.sent_lately(datagrams[index]), kept) << age;
    EXPECT_EQ(buffers[index].is_only_handle(), !kept) << age;
  }
}

// A member whose thread starved paces what it held back to where its marks put it, up to some hundreds of
// milliseconds before it came: its copy of the last datagram sent, 51 ms earlier by its pace than a's went out but
// held 401 ms, copies that one, and the streak goes on from there. So does a copy unheld 51 ms after the one sent
// where a's own thread had starved with the group's and a held that one 401 ms. A copy unheld of one sent unheld, one
// held that its pace put after the one sent, one that came before the one sent that its member held, filler data,
// whose bytes come round within a hold, and one that a merged run puts after another member's datagram, which need
// not have gone out, keep to the spread of copies.
TEST(sent_history, ACopyOfOneSentCopiesItOverAllThatEitherMemberHeldIt) {
  byte_vector media(7 * ts_packet_size, 0x47);
  unsigned counter = 12;
  for (std::uint8_t* packet : ts_packets(std::span(media))) ts_write_header(packet, counter++, media_pid, false);
  struct held_case {
    const char* what;
    const byte_vector& bytes;
    std::int64_t report_time;
    std::int64_t held_ms;
    std::int64_t sent_held_ms;
    bool after_another;
    std::size_t already_sent;
  };
  const byte_vector filler = filler_datagram(3);
  const std::vector<held_case> cases{
      {"held over the one sent", media, 49, 401, 0, false, 1},
      {"held over the one sent, after another member's", media, 49, 401, 0, true, 0},
      {"unheld", media, 49, 0, 0, false, 0},
      {"held, paced after the one sent", media, 151, 401, 0, false, 0},
      {"filler data held over the one sent", filler, 49, 401, 0, false, 0},
      {"unheld, within the hold of the one sent", media, 151, 0, 401, false, 1},
      {"unheld, within the hold of the one sent, after another member's", media, 151, 0, 401, true, 2},
      {"unheld, past the hold of the one sent", media, 151, 0, 0, false, 0},
      {"unheld, before the one sent that was held", media, 49, 0, 401, false, 0},
      {"filler data within the hold of the one sent", filler, 151, 0, 401, false, 0},
  };
  for (const held_case& each : cases) {
    sent_history history(16'000'000);
    saved_buffer sent = record_of(member_a, 10, each.bytes, 100);
    sent.held_ms = each.sent_held_ms;
    history.note_sent(sent, classification_method::ts_content);
    std::vector<saved_buffer_with_hash> streak;
    if (each.after_another) streak.emplace_back(record_of(member_b, 20, filler_datagram(5), 98));
    streak.emplace_back(record_of(member_c, 30, each.bytes, each.report_time));
    streak.back().record.held_ms = each.held_ms;
    streak.emplace_back(record_of(member_c, 31, filler_datagram(9), each.report_time));
    EXPECT_EQ(history.count_already_sent(streak, {}), each.already_sent) << each.what;
  }
}

}  // namespace
}  // namespace ulvo::testing
