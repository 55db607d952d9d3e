#include <gmock/gmock.h>

#include <optional>
#include <vector>

#include "failover/candidate/arrival_pace.h"
#include "failover/merging/compound_stream.h"
#include "group_rig.h"
#include "ts/packet/ts_header.h"

namespace ulvo::testing {
namespace {

using enum classification_method;

saved_buffer marked(packet_mark mark) {
  saved_buffer record;
  record.marks[rtp] = mark;
  return record;
}

std::shared_ptr<compound_stream_candidate> join(const std::shared_ptr<compound_stream>& level, const std::string& id) {
  const auto candidate =
      std::make_shared<compound_stream_candidate>(candidate_settings{.component_id = id, .level = level});
  candidate->start();
  level->add_candidate(candidate);
  return candidate;
}

bool feed(compound_stream_candidate& candidate, byte_view datagram) {
  return candidate.send_raw_data({.raw_data = copy_to_buffer(datagram)});
}

level_output one_pass(compound_stream& level) {
  level_output output;
  level.work(output);
  return output;
}

stream_position sent_at(const saved_buffer& record) { return stream_position::of(record); }

// A datagram of one packet of that PID and counter, whose payload is that byte throughout, and null packets.
buffer_ptr packet_of(std::uint16_t pid, std::uint8_t counter, std::uint8_t content) {
  byte_vector datagram(ts_datagram_size);
  for (std::uint8_t* packet : ts_packets(std::span(datagram))) ts_write_null_packet(packet);
  ts_write_header(datagram.data(), counter, pid, true);
  std::fill(datagram.begin() + ts_header_size, datagram.begin() + ts_packet_size, content);
  return copy_to_buffer(datagram);
}

// A datagram whose content mark stands at that time of the stream's clock, and which its member received then.
saved_buffer content_at(std::uint64_t stream_ms, std::int64_t arrival_ms) {
  saved_buffer record;
  record.marks[ts_content] = ts_content_mark(stream_ms * 27'000, 0);
  record.report_time = arrival_ms;
  return record;
}

TEST(CandidateQueue, ReleasesAnUnclassifiedStreakOnlyWhenItsEndWasSent) {
  candidate_queue queue(6, "id");
  for (const packet_mark mark : {650, 690, 0, 0, 705, 0}) ASSERT_TRUE(queue.push(marked(mark)));
  EXPECT_FALSE(queue.push(marked(706)));

  EXPECT_EQ(queue.release_sent_packets(rtp, sent_at(marked(700)), 0), 2U);
  EXPECT_EQ(queue.size(), 4U);
  // The refused packet has not ended the last streak.
  ASSERT_TRUE(queue.push(marked(720)));
  EXPECT_EQ(queue.release_sent_packets(rtp, sent_at(marked(710)), 0), 1U);
  EXPECT_EQ(queue.size(), 2U);
  EXPECT_EQ(queue.release_sent_packets(rtp, sent_at(marked(720)), 0), 1U);
  EXPECT_EQ(queue.size(), 0U);
}

// Among what it lets go of, only a packet with the very marks of the one sent is the member's own copy of it.
TEST(CandidateQueue, TellsItsOwnCopyOfTheLastSentAmongWhatItLetsGoOf) {
  candidate_queue queue(6, "id");
  std::uint64_t order = 0;
  for (const packet_mark mark : {650, 700, 710}) {
    saved_buffer record = marked(mark);
    record.arrival_order = ++order;
    ASSERT_TRUE(queue.push(std::move(record)));
  }

  EXPECT_EQ(queue.release_sent_packets(rtp, sent_at(marked(705)), 0), 2U);
  EXPECT_EQ(queue.released_copy_of_sent(), 0U);
  EXPECT_EQ(queue.release_sent_packets(rtp, sent_at(marked(710)), 0), 1U);
  EXPECT_EQ(queue.released_copy_of_sent(), 3U);
  EXPECT_EQ(queue.release_sent_packets(rtp, sent_at(marked(710)), 0), 0U);
  EXPECT_EQ(queue.released_copy_of_sent(), 0U);
}

// The datagram of that copy stays where a release that keeps it let go of it, until such a release lets go of the next.
TEST(CandidateQueue, KeepsTheDatagramOfItsCopyOfTheLastSentWhereAsked) {
  candidate_queue queue(6, "id");
  for (const std::uint8_t mark : {100, 110, 120, 130}) {
    saved_buffer record = marked(mark);
    record.arrival_order = mark;
    record.raw_data = copy_to_buffer(std::vector<std::uint8_t>{mark});
    ASSERT_TRUE(queue.push(std::move(record)));
  }
  const auto kept = [&] { return queue.kept_copy_of_sent() ? queue.kept_copy_of_sent().bytes()[0] : 0; };

  queue.release_sent_packets(rtp, sent_at(marked(100)), 0);
  EXPECT_EQ(kept(), 0);
  queue.release_sent_packets_keeping_copy(rtp, sent_at(marked(110)), 0);
  EXPECT_EQ(kept(), 110);
  // Neither a release without a copy nor one that does not keep it changes what is kept.
  queue.release_sent_packets_keeping_copy(rtp, sent_at(marked(125)), 0);
  queue.release_sent_packets(rtp, sent_at(marked(130)), 0);
  EXPECT_EQ(queue.released_copy_of_sent(), 130U);
  EXPECT_EQ(kept(), 110);
  EXPECT_EQ(queue.size(), 0U);
}

// Of such a copy that its member read as filler data, the queue keeps its order and the rest that the last check
// asks; of any other, nothing.
TEST(CandidateQueue, KeepsWhatItsCopyOfTheLastSentWasWhereItIsFiller) {
  candidate_queue queue(6, "id");
  const std::string source = "a";
  for (const std::uint8_t mark : {100, 110, 120}) {
    saved_buffer record = marked(mark);
    record.source = &source;
    record.arrival_order = mark;
    record.report_time = 1000 + mark;
    record.last_after_loss = 50;
    record.filler_data = mark == 110;
    ASSERT_TRUE(queue.push(std::move(record)));
  }

  queue.release_sent_packets_keeping_copy(rtp, sent_at(marked(100)), 0);
  EXPECT_EQ(queue.kept_copy_as_filler().arrival_order, 0U);
  queue.release_sent_packets_keeping_copy(rtp, sent_at(marked(110)), 0);
  const candidate_queue::kept_filler kept = queue.kept_copy_as_filler();
  EXPECT_EQ(kept.arrival_order, 110U);
  EXPECT_EQ(kept.source, &source);
  EXPECT_EQ(kept.arrival_ms, 1110);
  EXPECT_EQ(kept.after_loss, 50U);
  // A later copy that is no filler leaves it as it was, and its order is not that copy's.
  queue.release_sent_packets_keeping_copy(rtp, sent_at(marked(120)), 0);
  EXPECT_EQ(queue.released_copy_of_sent(), 120U);
  EXPECT_EQ(queue.kept_copy_as_filler().arrival_order, 110U);
}

// A datagram of seven packets whose content mark counts `bytes_after` from that PCR, in 27 MHz ticks.
saved_buffer counted_from(std::uint64_t pcr_27mhz, std::uint64_t bytes_after) {
  saved_buffer record;
  record.marks[ts_content] = ts_content_mark(pcr_27mhz, bytes_after);
  const std::vector<std::uint8_t> datagram(7 * ts_packet_size, 0);
  record.raw_data = copy_to_buffer(datagram);
  return record;
}

// A front handed over again from far back with its own PCR, whose counters the member's next packet went on from:
// that one counts from the old PCR too, and only the next that brings a PCR of its own tells where the stream goes on,
// ahead of what was sent, or behind it, as after a jump of the clock.
TEST(CandidateQueue, TellsWhereItGoesOnByTheNextOwnPcrAfterAFrontFromFarBack) {
  constexpr std::uint64_t far_back = 27'000 * 5000;
  constexpr std::uint64_t sent_pcr = 27'000 * 5700;
  const packet_mark sent = ts_content_mark(sent_pcr, 1692);
  for (const auto& [next_pcr, goes_on] : {std::pair{27'000ULL * 5740, true}, std::pair{27'000ULL * 5040, false}}) {
    candidate_queue queue(6, "id");
    ASSERT_TRUE(queue.push(counted_from(far_back, 376)));
    ASSERT_TRUE(queue.push(counted_from(far_back, 1692)));
    ASSERT_TRUE(queue.push(counted_from(far_back, 3008)));
    ASSERT_TRUE(queue.push(counted_from(next_pcr, 376)));
    EXPECT_EQ(queue.next_lies_at_or_after(ts_content, sent), goes_on) << next_pcr;
  }
}

// A member that lost a stretch hands over packets that no mark places, then again one from far back with a PCR of its
// own, and packets that it counted on from that one, up to its next PCR: the copy ends the streak at its front. Where
// that next PCR lies ahead of what was sent, it is no jump of the clock: the copy goes, what was counted from it joins
// the streak, which that PCR now ends, and the rest keeps its order, whether stitching had put the streak back or the
// ring still holds it. Where that PCR lies behind, the clock did jump, and where the copy has no PCR of its own, only
// its member's count places it: both stay.
TEST(CandidateQueue, LetsGoOfACopyFromFarBackThatEndsTheStreakAtItsFront) {
  constexpr std::uint64_t far_back = 27'000 * 5000;
  const packet_mark sent = ts_content_mark(27'000 * 5700, 1692);
  struct row {
    std::uint64_t next_pcr;
    std::uint64_t copy_bytes_after;
    std::size_t put_back;
    bool lets_go;
  };
  for (const row& shape : {row{27'000 * 5740, 376, 0, true}, row{27'000 * 5740, 376, 4, true},
                           row{27'000 * 5040, 376, 0, false}, row{27'000 * 5740, 1692, 0, false}}) {
    SCOPED_TRACE(::testing::Message() << shape.next_pcr << " " << shape.copy_bytes_after << " " << shape.put_back);
    candidate_queue queue(16, "id");
    std::vector<saved_buffer> records(2);
    records.push_back(counted_from(far_back, shape.copy_bytes_after));
    records.push_back(counted_from(far_back, shape.copy_bytes_after + 1316));
    records.emplace_back();
    records.push_back(counted_from(shape.next_pcr, 376));
    records.push_back(counted_from(shape.next_pcr, 1692));
    for (std::uint32_t sequence = 1; saved_buffer & record : records) {
      record.sequence = sequence++;
      ASSERT_TRUE(queue.push(std::move(record)));
    }
    std::vector<saved_buffer> taken;
    while (taken.size() < shape.put_back) taken.push_back(queue.take_top_buffer_from_queue());
    queue.put_back(taken);

    ASSERT_EQ(queue.streak_ends_in_copy_from_far_back(ts_content, sent), shape.lets_go);
    if (!shape.lets_go) continue;
    queue.let_go_of_streak_end(ts_content);
    ASSERT_NE(queue.streak_end(ts_content), nullptr);
    EXPECT_EQ(*queue.streak_end(ts_content), ts_content_mark(shape.next_pcr, 376));
    std::vector<std::pair<std::uint32_t, bool>> left;
    while (queue.size() > 0) {
      const saved_buffer record = queue.take_top_buffer_from_queue();
      left.emplace_back(record.sequence, record.marks.is_classified_by(ts_content));
    }
    EXPECT_THAT(left, ::testing::ElementsAre(std::pair{1U, false}, std::pair{2U, false}, std::pair{4U, false},
                                             std::pair{5U, false}, std::pair{6U, true}, std::pair{7U, true}));
  }
}

// Where a sender starts its stream again, the clock jumps back, and what comes next is not what was sent: it comes
// later than its marks say.
// A search for copies of what went out lets go of all up to the last copy within its reach, and leaves the rest in
// their order, whether they lie among what an earlier search put back or still in the ring.
TEST(CandidateQueue, SearchesWhatItPutBackAndWhatTheRingHoldsAlike) {
  candidate_queue queue(16, "id");
  for (packet_mark mark = 1; mark <= 8; ++mark) ASSERT_TRUE(queue.push(marked(mark)));
  const auto copy_of = [](packet_mark sent) {
    return [sent](const saved_buffer& record) { return record.marks[rtp] == sent; };
  };
  EXPECT_EQ(queue.release_through_last(3, copy_of(2)), 2U);
  EXPECT_EQ(queue.release_through_last(4, copy_of(5)), 3U);
  EXPECT_EQ(queue.release_through_last(2, copy_of(9)), 0U);
  EXPECT_EQ(queue.release_through_last(1, copy_of(7)), 0U);
  EXPECT_EQ(queue.release_through_last(2, copy_of(6)), 1U);
  std::vector<packet_mark> left;
  for (; queue.front() != nullptr; queue.pop_top_buffer_from_queue()) left.push_back(queue.front()->marks[rtp]);
  EXPECT_THAT(left, ::testing::ElementsAre(7, 8));
}

// Past its first few, it goes on only while the packet before allows: what lies behind the first that does not came
// later still.
TEST(CandidateQueue, SearchesNoFurtherThanItsReach) {
  candidate_queue queue(16, "id");
  for (packet_mark mark = 1; mark <= 8; ++mark) ASSERT_TRUE(queue.push(marked(mark)));
  const auto up_to = [](packet_mark last) {
    return [last](const saved_buffer& previous) { return previous.marks[rtp] < last; };
  };
  const auto copy_of = [](packet_mark sent) {
    return [sent](const saved_buffer& record) { return record.marks[rtp] == sent; };
  };
  const candidate_queue::search_result short_of_it = queue.release_through_last(8, 2, up_to(4), copy_of(6));
  EXPECT_EQ(short_of_it.released, 0U);
  EXPECT_EQ(short_of_it.looked_at, 4U);
  EXPECT_TRUE(short_of_it.reach_ended);
  const candidate_queue::search_result within = queue.release_through_last(8, 2, up_to(6), copy_of(5));
  EXPECT_EQ(within.released, 5U);
  EXPECT_EQ(within.looked_at, 6U);
  ASSERT_NE(queue.front(), nullptr);
  EXPECT_EQ(queue.front()->marks[rtp], 6U);
  EXPECT_EQ(queue.size(), 3U);
}

// Where an earlier packet is the copy that the last one picked seemed to be, the search lets go of no more than that
// one, and what lies after it stays in its order.
TEST(CandidateQueue, SearchEndsAtAnEarlierCopyOfWhatItPicked) {
  const auto copy_of = [](packet_mark sent) {
    return [sent](const saved_buffer& record) { return record.marks[rtp] == sent; };
  };
  const auto everywhere = [](const saved_buffer&) { return true; };
  const auto left_after = [&](packet_mark same_copy) {
    candidate_queue queue(16, "id");
    for (const packet_mark mark : {1, 2, 3, 4, 2, 5}) EXPECT_TRUE(queue.push(marked(mark)));
    queue.release_through_last(6, 6, everywhere, copy_of(2), copy_of(same_copy));
    std::vector<packet_mark> left;
    for (; queue.front() != nullptr; queue.pop_top_buffer_from_queue()) left.push_back(queue.front()->marks[rtp]);
    return left;
  };
  EXPECT_THAT(left_after(9), ::testing::ElementsAre(5));
  EXPECT_THAT(left_after(2), ::testing::ElementsAre(3, 4, 2, 5));
}

TEST(CandidateQueue, KeepsWhatLiesBehindAJumpBackOfTheClock) {
  const auto at_ms = [](std::uint64_t stream_ms, std::int64_t arrival_ms, packet_mark bytes = 0) {
    saved_buffer record;
    record.marks[ts_content] = ts_content_mark(stream_ms * 27'000, bytes);
    record.report_time = arrival_ms;
    return record;
  };
  const struct {
    const char* name;
    std::uint64_t after_jump_ms;  // Where the stream's clock stands 10 ms after its 10 s.
    std::int64_t lateness_ms;
    std::size_t released;
  } cases[] = {
      {"a jump back to 200 ms", 200, 0, 2},
      {"the same, through a member 400 ms behind", 200, 400, 2},
      {"a jump too short to tell from a late copy", 9'700, 0, 4},
  };
  for (const auto& [name, after_jump_ms, lateness_ms, released] : cases) {
    SCOPED_TRACE(name);
    candidate_queue queue(4, "id");
    ASSERT_TRUE(queue.push(at_ms(9'990, 99'990 + lateness_ms)));
    ASSERT_TRUE(queue.push(at_ms(10'000, 100'000 + lateness_ms)));
    ASSERT_TRUE(queue.push(at_ms(after_jump_ms, 100'010 + lateness_ms)));
    ASSERT_TRUE(queue.push(at_ms(after_jump_ms + 100, 100'110 + lateness_ms)));

    EXPECT_EQ(queue.release_sent_packets(ts_content, sent_at(at_ms(10'000, 100'000, 1316)), lateness_ms), released);
  }
}

// A 5 s loop started again and went out; a member far behind still hands over the end of the round before. By the
// marks that lies after what went out, but it came before it, and it lies in the run that the level left.
TEST(CandidateQueue, LetsGoOfTheRoundBeforeALoopStartedAgain) {
  constexpr std::int64_t lateness_ms = 700;
  const stream_position round_end = sent_at(content_at(4'990, 100'000));
  const stream_position sent = round_end.followed_by(content_at(100, 100'110));
  candidate_queue queue(4, "id");
  ASSERT_TRUE(queue.push(content_at(4'400, 99'410 + lateness_ms)));
  ASSERT_TRUE(queue.push(content_at(4'410, 99'420 + lateness_ms)));
  ASSERT_TRUE(queue.push(content_at(120, 100'130 + lateness_ms)));

  EXPECT_EQ(queue.release_sent_packets(ts_content, sent, lateness_ms), 2U);
  EXPECT_EQ(queue.size(), 1U);
}

// A member stalled 0.6 s before the end of a 5 s round and the others lost that end: the output went on from 4.4 s
// of the round to the next one. What the member hands over of the round once it is back lies after both the
// round's last packet that went out and what went out since, by the marks, but it came sooner than any packet of the
// new round so far ahead could have. It never went out, and now it cannot: it is older than what did.
TEST(CandidateQueue, LetsGoOfTheRestOfTheRoundBeforeALoopFromAMemberThatStalled) {
  const stream_position round_end = sent_at(content_at(4'400, 99'410));
  const stream_position sent = round_end.followed_by(content_at(100, 100'110)).followed_by(content_at(300, 100'310));
  candidate_queue stalled(8, "id");
  for (const std::uint64_t stream_ms : {4'410, 4'990}) {
    ASSERT_TRUE(stalled.push(content_at(stream_ms, 95'010 + static_cast<std::int64_t>(stream_ms))));
  }
  for (const std::uint64_t stream_ms : {150, 320}) {
    ASSERT_TRUE(stalled.push(content_at(stream_ms, 100'010 + static_cast<std::int64_t>(stream_ms))));
  }

  EXPECT_EQ(stalled.release_sent_packets(ts_content, sent, 0), 3U);
  EXPECT_EQ(stalled.size(), 1U);
}

// A 2 s loop started again and went on to 1.78 s of the new round; a member whose thread stalled right after the end
// of the round before hands over all it held at once, the start of the new round first. By when it came, that lies
// after a later jump back of the clock, but in the member's own order it follows the end of the round that went out
// with nothing lost between, and it came as late as it did because of the stall: it went out already.
TEST(CandidateQueue, LetsGoOfWhatAMemberThatStalledAcrossAJumpHandsOverOfTheRunThatWentOut) {
  constexpr std::int64_t lateness_ms = 20;
  const stream_position sent =
      sent_at(content_at(1'990, 100'000)).followed_by(content_at(0, 100'003)).followed_by(content_at(1'780, 101'783));
  const struct {
    const char* name;
    std::int64_t run_after_ms;  // When the member had the packet before the latest jump of its own order.
    std::size_t released;
  } cases[] = {
      {"after the same jump", 100'000 + lateness_ms, 2},
      {"after a jump of its own a round later", 102'000 + lateness_ms, 0},
      {"after a jump that it cannot tell, as after a loss", no_known_run, 0},
  };
  for (const auto& [name, run_after_ms, released] : cases) {
    SCOPED_TRACE(name);
    candidate_queue stalled(8, "id");
    for (const std::uint64_t stream_ms : {0, 10, 1'790}) {
      saved_buffer record = content_at(stream_ms, 102'510 + lateness_ms);
      record.run_after_ms = run_after_ms;
      ASSERT_TRUE(stalled.push(std::move(record)));
    }

    EXPECT_EQ(stalled.release_sent_packets(ts_content, sent, lateness_ms), released);
  }
}

// The output stands at 500 ms of a round of a loop, which reached the fastest member at 100 s; a member whose thread
// stalled hands over all it held at once, 1.8 s later, from 100 ms of the same round on. By that time its front would
// lie after a jump back of the clock, but it had what it hands over in the stream's order, and the last of that run of
// the clock no later than the hand-over: it had its front 1.8 s of the stream before, when the output had it too.
TEST(CandidateQueue, LetsGoOfWhatAMemberHandedOverAtOnceInOneRunOfItsClockOfWhatWentOut) {
  constexpr std::int64_t lateness_ms = 20;
  constexpr std::int64_t handed_over_ms = 101'800 + lateness_ms;
  const stream_position sent = sent_at(content_at(500, 100'000));
  const struct {
    const char* name;
    std::vector<std::optional<std::uint64_t>> stream_ms;  // Nothing for a datagram without a mark.
    std::int64_t last_handed_over_ms;
    std::size_t left;
  } cases[] = {
      {"in one run", {100, 500, 900, 1'400, 1'900}, handed_over_ms, 3},
      {"after a streak without a mark", {std::nullopt, 100, 500, 900, 1'400, 1'900}, handed_over_ms, 3},
      {"its last handed over later", {100, 500, 900, 1'400, 1'900}, handed_over_ms + 10, 5},
      {"across a jump back of the clock", {100, 500, 0, 400, 900}, handed_over_ms, 5},
      {"across a step ahead that may be a jump", {100, 500, 1'100, 1'500, 1'900}, handed_over_ms, 5},
  };
  for (const auto& [name, stream_ms, last_handed_over_ms, left] : cases) {
    SCOPED_TRACE(name);
    candidate_queue stalled(8, "id");
    for (std::size_t index = 0; index < stream_ms.size(); ++index) {
      saved_buffer record = stream_ms[index] ? content_at(*stream_ms[index], handed_over_ms) : saved_buffer();
      record.report_time = index + 1 == stream_ms.size() ? last_handed_over_ms : handed_over_ms;
      ASSERT_TRUE(stalled.push(std::move(record)));
    }

    stalled.release_sent_packets(ts_content, sent, lateness_ms);
    EXPECT_EQ(stalled.size(), left);
  }
}

// The same hand-over: what stays of that run of the clock goes on from the queue dated by the same bound, each packet
// held from then until the hand-over, so that what weighs it after it went out, as the rounds of a loop, sees when its
// member had it. A jump back of the clock ends the run: what lies after it keeps the hand-over's time.
TEST(CandidateQueue, DatesWhatStaysOfARunOfTheClockHandedOverAtOnceByTheRestOfThatRun) {
  constexpr std::int64_t lateness_ms = 20;
  constexpr std::int64_t handed_over_ms = 101'800 + lateness_ms;
  const stream_position sent = sent_at(content_at(500, 100'000));
  const struct {
    const char* name;
    std::vector<std::uint64_t> stream_ms;
    std::vector<std::int64_t> had_by_ms;  // Of what stays, before the hand-over.
  } cases[] = {
      {"in one run", {100, 500, 900, 1'400, 1'900}, {1'000, 500, 0}},
      {"across a jump back of the clock", {100, 500, 0, 400, 900}, {400, 0, 0, 0, 0}},
  };
  for (const auto& [name, stream_ms, had_by_ms] : cases) {
    SCOPED_TRACE(name);
    candidate_queue stalled(8, "id");
    for (const std::uint64_t at : stream_ms) ASSERT_TRUE(stalled.push(content_at(at, handed_over_ms)));

    stalled.release_sent_packets(ts_content, sent, lateness_ms);
    ASSERT_EQ(stalled.size(), had_by_ms.size());
    for (const std::int64_t before_ms : had_by_ms) {
      const std::optional<saved_buffer> record = stalled.get_next_buffer();
      ASSERT_TRUE(record.has_value());
      EXPECT_EQ(record->report_time, handed_over_ms - before_ms);
      EXPECT_EQ(record->report_time + record->held_ms, handed_over_ms);
      EXPECT_EQ(record->dated_by_hand_over, before_ms != 0);
    }
  }
}

// A member lost 100 ms of the stream and went on with what it could not place until its next PCR, which went out;
// a member beyond the latency then delivers the lost stretch. Its arrival tells its place to within the spread of
// copies only, but the packet that ended the unplaced streak tells it exactly: all before it lies behind what went out.
TEST(CandidateQueue, LetsGoOfWhatLiesBeforeTheEndOfAnUnplacedStreakThatWentOut) {
  constexpr std::int64_t lateness_ms = 400;
  const struct {
    const char* name;
    bool streak_end_known;
    std::size_t released;
  } cases[] = {
      {"the end of the unplaced streak known", true, 3},
      {"only the time the unplaced streak came", false, 1},
  };
  for (const auto& [name, streak_end_known, released] : cases) {
    SCOPED_TRACE(name);
    candidate_queue late_member(8, "id");
    for (const std::uint64_t stream_ms : {10'020, 10'060, 10'080, 10'110, 10'120}) {
      ASSERT_TRUE(late_member.push(content_at(stream_ms, 90'000 + static_cast<std::int64_t>(stream_ms) + lateness_ms)));
    }
    stream_position sent = sent_at(content_at(10'000, 100'000));
    sent.note_unmarked(100'100, streak_end_known ? content_at(10'110, 0).marks : packet_marks{});

    EXPECT_EQ(late_member.release_sent_packets(ts_content, sent, lateness_ms), released);
  }
}

// A member beyond the latency has just begun to catch up: it hands over in one rush what its path held, by less than
// its lateness honours, so that by its time all of it came before the fastest member's unplaced datagrams that went out
// after the last placed one. Those were part of a streak whose end their member had: all that lies at or after that end
// by its marks lies after them, and has yet to go out.
TEST(CandidateQueue, KeepsWhatLiesPastTheEndOfAnUnplacedStreakWhoseStartWentOut) {
  constexpr std::int64_t lateness_ms = 1000;
  const struct {
    const char* name;
    bool streak_end_known;
    std::size_t released;
  } cases[] = {
      {"the end of the streak that went out in part known", true, 2},
      {"only the time the unplaced datagrams came", false, 6},
  };
  for (const auto& [name, streak_end_known, released] : cases) {
    SCOPED_TRACE(name);
    candidate_queue catching_up(8, "id");
    for (const std::uint64_t stream_ms : {10'020, 10'060, 10'080, 10'120, 10'160, 10'200})
      ASSERT_TRUE(catching_up.push(content_at(stream_ms, 100'900)));
    stream_position sent = sent_at(content_at(10'000, 100'000));
    sent.note_unmarked(100'100, {}, streak_end_known ? content_at(10'080, 0).marks : packet_marks{});

    EXPECT_EQ(catching_up.release_sent_packets(ts_content, sent, lateness_ms), released);
  }
}

// A member that stalled for seconds hands over all it held at once, and had lost a datagram before the first of it, so
// that its pace could not give that one an earlier time; the datagram that ends the unplaced streak it begins still has
// its pace's time. Came when it was handed over, the streak would seem to lie after a jump back of the clock, and the
// member wait behind it; the end tells that the member had it long before, with what went out. Where the member did not
// hold the end either, as after a jump, the streak stays.
TEST(CandidateQueue, LetsGoOfAnUnplacedStreakAtTheFrontOfABacklogThatWentOut) {
  constexpr std::int64_t handed_over_ms = 104'000;
  const struct {
    const char* name;
    std::int64_t end_paced_ms;
    std::size_t left;
  } cases[] = {
      {"its end held by the member's pace", 96'020, 1},
      {"its end given the time it was handed over", handed_over_ms, 3},
  };
  for (const auto& [name, end_paced_ms, left] : cases) {
    SCOPED_TRACE(name);
    candidate_queue stalled(8, "id");
    saved_buffer unplaced;
    unplaced.report_time = handed_over_ms;
    ASSERT_TRUE(stalled.push(std::move(unplaced)));
    ASSERT_TRUE(stalled.push(content_at(6'020, end_paced_ms)));
    ASSERT_TRUE(stalled.push(content_at(10'100, handed_over_ms)));

    stalled.release_sent_packets(ts_content, sent_at(content_at(10'000, 100'000)), 0);
    EXPECT_EQ(stalled.size(), left);
  }
}

// A member hands over an unplaced streak that began before another member's unplaced datagram went out after the last
// placed one sent. The whole streak lies before that datagram only where its last packet came sooner too: the packet
// that ends it, held by its member's pace, may have come as late as the end of its hold.
TEST(CandidateQueue, KeepsAnUnplacedStreakWhoseEndMayHaveComeAfterWhatWentOutUnplaced) {
  const struct {
    const char* name;
    std::int64_t end_held_ms;
    std::size_t left;
  } cases[] = {
      {"its end held past the datagram sent", 200, 2},
      {"its end not held", 0, 0},
  };
  for (const auto& [name, end_held_ms, left] : cases) {
    SCOPED_TRACE(name);
    candidate_queue starved(8, "id");
    saved_buffer unplaced;
    unplaced.report_time = 100'000;
    ASSERT_TRUE(starved.push(std::move(unplaced)));
    saved_buffer end = content_at(10'040, 100'020);
    end.held_ms = end_held_ms;
    ASSERT_TRUE(starved.push(std::move(end)));
    stream_position sent = sent_at(content_at(10'000, 99'960));
    sent.note_unmarked(100'100);

    starved.release_sent_packets(ts_content, sent, 0);
    EXPECT_EQ(starved.size(), left);
  }
}

// A member 1440 ms late catches up: what its path held comes in one rush. Its lateness, as last measured, would put
// the whole rush before the fastest member's unplaced datagrams that went out; by the stream time that the rush ran
// ahead of its hand-over, only what lies within those datagrams' reach came before them. So too where its lateness is
// measured again at the end of the rush, lagging behind it: what the member held from before keeps its place by the
// measure before.
TEST(CandidateQueue, KeepsWhatAMemberThatCaughtUpHandsOverPastWhatWentOut) {
  constexpr std::int64_t measured_lateness_ms = 1440;
  arrival_pace pace;
  const auto handed_over = [&](std::uint64_t stream_ms, std::int64_t at_ms) {
    saved_buffer record = content_at(stream_ms, at_ms);
    record.report_time = pace.paced_arrival(record.marks[ts_content], at_ms);
    record.stream_lead_ms = pace.stream_lead_ms();
    return record;
  };
  for (std::uint64_t stream_ms = 9'000; stream_ms <= 10'000; stream_ms += 20) {
    handed_over(stream_ms, 90'000 + measured_lateness_ms + static_cast<std::int64_t>(stream_ms));
  }
  const std::int64_t lead_before_ms = pace.stream_lead_ms();
  struct handed_over_at {
    std::uint64_t stream_ms;
    std::int64_t report_time;
    std::int64_t stream_lead_ms;
  };
  std::vector<handed_over_at> rush;
  for (std::uint64_t stream_ms = 10'020; stream_ms <= 11'000; stream_ms += 20) {
    const saved_buffer record = handed_over(stream_ms, 101'445);
    rush.push_back({stream_ms, record.report_time, record.stream_lead_ms});
  }
  const struct {
    const char* name;
    std::int64_t measured_ms;
    member_lateness caught_up;
  } cases[] = {
      {"as measured before the rush", measured_lateness_ms, {.lead_then_ms = lead_before_ms}},
      {"measured again at its end",
       300,
       {.lead_then_ms = pace.stream_lead_ms(),
        .caught_up_since = member_lateness::measure{.lateness_ms = measured_lateness_ms, .lead_ms = lead_before_ms}}},
  };
  for (const auto& [name, measured_ms, caught_up] : cases) {
    SCOPED_TRACE(name);
    candidate_queue catching_up(64, "id");
    for (const auto& [stream_ms, report_time, stream_lead_ms] : rush) {
      saved_buffer record = content_at(stream_ms, report_time);
      record.stream_lead_ms = stream_lead_ms;
      ASSERT_TRUE(catching_up.push(std::move(record)));
    }
    stream_position sent = sent_at(content_at(10'000, 100'000));
    sent.note_unmarked(100'200);

    // 10'020 to 10'200 reached the fastest member by 100'200, and may be among what went out.
    EXPECT_EQ(catching_up.release_sent_packets(ts_content, sent, measured_ms, &caught_up), 10U);
    EXPECT_EQ(catching_up.size(), 40U);
  }
}

// A step that takes packets from the queues keeps each member's current packet apart, as a copy, which must tell the
// same lateness: for a member that caught up, that turns on the stream lead that the packet carries.
TEST(CandidateQueue, APacketKeptApartKeepsTheLatenessOfAMemberThatCaughtUp) {
  const auto level = std::make_shared<compound_stream>(failover_settings{});
  compound_stream_candidate_status status(join(level, "a"));
  status.latency_ms = 1440;
  status.catching_up = {.lead_then_ms = 0, .may_have_caught_up = true};
  saved_buffer record = content_at(10'000, 100'000);
  record.stream_lead_ms = 1000;
  ASSERT_TRUE(status.queue().push(std::move(record)));
  status.consider_front();
  ASSERT_EQ(status.lateness_of(*status.current()), 440);

  status.keep_current_apart();
  EXPECT_EQ(status.lateness_of(*status.current()), 440);
  EXPECT_EQ(status.take_current().stream_lead_ms, 1000);
}

TEST(Candidate, HoldsOneLatencyAndReportsWhatOverflows) {
  const struct {
    std::int64_t bitrate;
    std::size_t capacity;
  } sizes[] = {{0, 100}, {10'528'000, 1000}, {2'000'000'000, 189'969}};
  for (const auto [bitrate, capacity] : sizes) {
    EXPECT_EQ(join(std::make_shared<compound_stream>(failover_settings{.latency_ms = 1000, .bitrate = bitrate}), "a")
                  ->queue()
                  .capacity(),
              capacity);
  }

  const auto level = std::make_shared<compound_stream>(failover_settings{});
  const auto candidate = join(level, "a");
  for (std::size_t index = 0; index < 102; ++index) feed(*candidate, clip_datagrams()[index]);
  EXPECT_EQ(level->counters().candidate_overflows, 2U);
  EXPECT_TRUE(same_bytes(one_pass(*level).packets.at(0).raw_data.bytes(), clip_datagrams()[0]));
}

// A member that stalled delivers what it held at once: its queue has room for what the group's last check keeps of
// its arrivals, while the level still calls it full at one latency.
TEST(Candidate, HoldsTheBacklogOfAStallBeyondOneLatency) {
  const auto level = std::make_shared<compound_stream>(failover_settings{});
  const auto candidate = std::make_shared<compound_stream_candidate>(
      candidate_settings{.component_id = "a", .level = level, .arrivals = std::make_shared<arrival_log>(400)});
  candidate->start();
  level->add_candidate(candidate);
  for (std::size_t index = 0; index < 400; ++index) feed(*candidate, clip_datagrams()[index % 100]);
  EXPECT_EQ(level->counters().candidate_overflows, 0U);
  EXPECT_EQ(candidate->queue().capacity(), 100U);
  EXPECT_EQ(candidate->queue().size(), 400U);
  EXPECT_TRUE(candidate->queue().queue_near_full());
  feed(*candidate, clip_datagrams()[0]);
  EXPECT_EQ(level->counters().candidate_overflows, 1U);
}

// A member that is not sent from lets go of what came more than a latency before the output's place, and never of what
// came within two latencies of now. While the output lags by one latency that is all older than two; after the group's
// thread starved for seconds, the output goes on from as far back, and this member's copies of what it sends next
// stay to fill what the member sent from lost. Where the last one sent was handed over late, as the backlog of a
// member whose thread starved, the output's place is when it came at the earliest, not that hand-over.
TEST(Candidate, LetsGoOfWhatCameALatencyBeforeTheOutputsPlaceAsTooLate) {
  constexpr std::int64_t now = 20'000;
  const struct {
    const char* name;
    std::int64_t last_sent_arrival_ms;
    std::int64_t last_sent_came_ms;
    std::int64_t arrival_ms;
    std::size_t too_late;
  } cases[] = {
      {"two latencies old, the output a latency behind", 19'000, 19'000, 17'900, 1},
      {"within two latencies", 19'000, 19'000, 18'100, 0},
      {"three latencies old, the output three seconds behind", 17'000, 17'000, 17'000, 0},
      {"more than a latency before the output's place", 17'000, 17'000, 15'900, 1},
      {"within a latency of when the last sent, handed over late, came", 19'000, 17'000, 16'100, 0},
      {"more than a latency before that", 19'000, 17'000, 15'900, 1},
  };
  for (const auto& [name, last_sent_arrival_ms, last_sent_came_ms, arrival_ms, too_late] : cases) {
    SCOPED_TRACE(name);
    const auto level = std::make_shared<compound_stream>(failover_settings{.latency_ms = 1000});
    const auto candidate = join(level, "a");
    ASSERT_TRUE(candidate->queue().push(content_at(60'000, arrival_ms)));
    const stream_position last_sent{.marks = content_at(50'000, 0).marks, .arrival_ms = last_sent_arrival_ms};
    const late_hand_over late{.arrival_ms = last_sent_arrival_ms, .came_no_sooner_ms = last_sent_came_ms};
    EXPECT_EQ(
        candidate
            ->release_packets_and_fetch_earliest_packet(last_sent, late, ts_content, true, 0, nullptr, 0, now, nullptr)
            .too_late,
        too_late);
  }
}

// A packet of a stream in which every datagram carries a PCR, `stream_ms` into it.
packet_mark at_stream_ms(std::int64_t stream_ms) {
  return ts_content_mark(static_cast<std::uint64_t>(stream_ms) * 27'000, 0);
}

TEST(ArrivalPace, CountsWhatAMemberHeldAsComingAtItsPace) {
  struct arrival {
    packet_mark mark;
    std::int64_t at_ms;
    std::int64_t counted_ms;
    bool follows_loss = false;
  };
  std::vector<std::pair<const char*, std::vector<arrival>>> cases;
  // In clumps, up to 60 ms late: as it came.
  cases.push_back({"clumps", {}});
  for (std::int64_t ms = 0; ms < 400; ms += 10) {
    const std::int64_t at_ms = 1000 + ms + (ms % 70 == 0 ? 60 : 0);
    cases.back().second.push_back({at_stream_ms(ms), at_ms, at_ms});
  }
  // Nothing for a second, then all it held at once, the last of it too at its pace however near the hand-over, then
  // within `caught_up_ms` of its pace in hand-overs of their own: as it came.
  cases.push_back({"stall", {}});
  for (std::int64_t ms = 0; ms < 1500; ms += 10) {
    const std::int64_t at_ms = 1000 + (ms < 200 ? ms : ms < 1200 ? 1200 : ms + 15);
    cases.back().second.push_back({at_stream_ms(ms), at_ms, ms < 200 || ms >= 1200 ? at_ms : 1000 + ms});
  }
  // A loop while in step starts its pace again.
  cases.push_back(
      {"loop", {{at_stream_ms(5000), 1000, 1000}, {at_stream_ms(3000), 1010, 1010}, {at_stream_ms(3010), 1020, 1020}}});
  // Stalled across a loop, a datagram each 10 ms: the first after the jump came right after the one before it, one
  // datagram on at the stream's rate, and the pace goes on from there. After a loss the stream may have gone on by
  // anything, and the pace starts again. So it does where a datagram handed over again came after a loss that only
  // the next shows, or that the next does not go on from.
  cases.push_back({"stall across a loop",
                   {{at_stream_ms(4990), 990, 990},
                    {at_stream_ms(5000), 1000, 1000},
                    {at_stream_ms(3000), 1600, 1010},
                    {at_stream_ms(3010), 1600, 1020},
                    {at_stream_ms(3020), 1600, 1030}}});
  cases.push_back({"stall across a loop after a loss",
                   {{at_stream_ms(4990), 990, 990},
                    {at_stream_ms(5000), 1000, 1000},
                    {unclassified_mark, 1010, 1010, true},
                    {at_stream_ms(3010), 1600, 1600}}});
  cases.push_back({"handed over again after a loss",
                   {{at_stream_ms(4990), 990, 990},
                    {at_stream_ms(5000), 1000, 1000},
                    {at_stream_ms(3000), 1600, 1010},
                    {unclassified_mark, 1610, 1610, true},
                    {at_stream_ms(5630), 1620, 1620}}});
  cases.push_back({"handed over again, then further on",
                   {{at_stream_ms(4990), 990, 990},
                    {at_stream_ms(5000), 1000, 1000},
                    {at_stream_ms(3000), 1600, 1010},
                    {at_stream_ms(5610), 1610, 1610}}});
  // Held across a loop, the first datagram after the jump keeps the spacing with which it came, and the pace goes on
  // from there.
  cases.push_back({"loop while held",
                   {{at_stream_ms(5000), 1000, 1000},
                    {at_stream_ms(5040), 1500, 1040},
                    {at_stream_ms(5080), 1540, 1080},
                    {at_stream_ms(3000), 1560, 1100},
                    {at_stream_ms(3040), 1600, 1140}}});
  // Held, the datagrams between two PCRs, and those it could not mark, keep the spacing with which they came: here
  // a datagram each 10 ms, and a PCR each 40 ms.
  cases.push_back({"between PCRs",
                   {{at_stream_ms(0), 1000, 1000},
                    {at_stream_ms(0) + 1316, 1010, 1010},
                    {at_stream_ms(0) + 2632, 1020, 1020},
                    {at_stream_ms(0) + 3948, 1030, 1030},
                    {at_stream_ms(40), 1500, 1040},
                    {at_stream_ms(40) + 1316, 1510, 1050},
                    {unclassified_mark, 1520, 1060},
                    {at_stream_ms(80), 1530, 1080}}});
  // Nor where it hands them over at once: they lie as far after their PCR's as their bytes at the rate that the
  // stream had between the PCRs before.
  cases.push_back({"stall between PCRs", {}});
  for (std::int64_t ms = 0; ms < 400; ms += 10) {
    const packet_mark mark = at_stream_ms(ms / 40 * 40) + static_cast<packet_mark>(ms % 40 / 10 * 1316);
    const std::int64_t at_ms = 1000 + std::max<std::int64_t>(ms, ms < 100 ? 0 : 300);
    cases.back().second.push_back({mark, at_ms, ms < 100 ? at_ms : 1000 + ms});
  }
  // Held, and then it loses packets of its own: what it could not mark after the loss came 200 ms after the last one
  // it had, which the stream went on by, and counts so, not as the next after that one; nor what follows it unmarked.
  cases.push_back({"loss while held",
                   {{at_stream_ms(0), 1000, 1000},
                    {at_stream_ms(40), 1500, 1040},
                    {unclassified_mark, 1700, 1240, true},
                    {unclassified_mark, 1710, 1250},
                    {at_stream_ms(300), 1720, 1300}}});
  // Seemingly held by one datagram alone, marked by its bytes after the last PCR, and then a loss that the member
  // handed over apart from it: the datagram may be one handed over again whose counters went on by chance, which the
  // loss after it shows. What follows the loss counts as it came, not as the next after the one before the loss. Handed
  // over with it, as all that a stalled member held comes at once, it keeps the hold.
  cases.push_back({"held by the bytes of one datagram, then a loss",
                   {{at_stream_ms(0), 1000, 1000},
                    {at_stream_ms(40), 1040, 1040},
                    {at_stream_ms(40) + 1316, 1200, 1080},
                    {unclassified_mark, 1210, 1210, true},
                    {unclassified_mark, 1215, 1215},
                    {at_stream_ms(200), 1220, 1220}}});
  cases.push_back({"held by the bytes of one datagram, then a loss handed over with it",
                   {{at_stream_ms(0), 1000, 1000},
                    {at_stream_ms(40), 1040, 1040},
                    {at_stream_ms(40) + 1316, 1200, 1080},
                    {unclassified_mark, 1200, 1080, true}}});
  for (const auto& [name, arrivals] : cases) {
    SCOPED_TRACE(name);
    arrival_pace pace;
    for (std::size_t index = 0; index < arrivals.size(); ++index) {
      const arrival& each = arrivals[index];
      // The pace gains a thousandth on the stream's clock.
      ASSERT_NEAR(pace.paced_arrival(each.mark, each.at_ms, each.follows_loss), each.counted_ms, 2) << index;
    }
  }
}

// A member tells after which of its packets the stream's clock last jumped back in its own order, whenever it hands
// over those after the jump; not once it has lost any since, for it may have passed another jump unseen.
TEST(ArrivalPace, TellsWhereTheRunOfTheClockBeganInItsMembersOrder) {
  arrival_pace pace;
  EXPECT_EQ(pace.run_after_ms(), no_known_run);
  pace.paced_arrival(at_stream_ms(1990), 1000);
  pace.paced_arrival(at_stream_ms(2000), 1010);
  EXPECT_EQ(pace.run_after_ms(), no_known_run);
  // It stalls across a loop.
  pace.paced_arrival(at_stream_ms(0), 3500);
  EXPECT_EQ(pace.run_after_ms(), 1010);
  pace.paced_arrival(at_stream_ms(10), 3500);
  EXPECT_EQ(pace.run_after_ms(), 1010);
  pace.paced_arrival(unclassified_mark, 3510, true);
  EXPECT_EQ(pace.run_after_ms(), no_known_run);
  pace.paced_arrival(at_stream_ms(500), 3520);
  EXPECT_EQ(pace.run_after_ms(), no_known_run);
  // The next round: held since its stall across the loop, the member had the last before it at its pace, the stream
  // time of its loss after the one before that.
  pace.paced_arrival(at_stream_ms(0), 5030);
  EXPECT_EQ(pace.run_after_ms(), 1520);
}

TEST(ArrivalPace, FollowsAPathThatSlowsDownBitByBit) {
  arrival_pace pace;
  // The delay grows by half a second each second, to two seconds.
  for (std::int64_t ms = 0; ms < 6000; ms += 5) {
    const std::int64_t at_ms = 1000 + ms + std::min<std::int64_t>(ms / 2, 2000);
    const std::int64_t counted_ms = pace.paced_arrival(at_stream_ms(ms), at_ms);
    ASSERT_LE(counted_ms, 1000 + ms + arrival_pace::held_beyond_ms) << ms;
    ASSERT_GE(counted_ms, 1000 + ms) << ms;
  }
}

// A sender that spaces its datagrams evenly whatever they carry falls behind the stream's PCRs over seconds and
// catches up again, on every path alike: no hold, or members that lose different PCRs would hold at different times.
// A stall at the height of such a drift is still one, and so is a lateness that grows on past any drift.
TEST(ArrivalPace, TakesTheStreamsOwnDriftForNoHold) {
  // 4 % behind for three seconds, 120 ms in all, then as far ahead again.
  const auto drifted_ms = [](std::int64_t ms) { return ms <= 3000 ? ms * 4 / 100 : 120 - (ms - 3000) * 4 / 100; };
  arrival_pace drifting;
  for (std::int64_t ms = 0; ms < 6000; ms += 10) {
    const std::int64_t at_ms = 1000 + ms + drifted_ms(ms);
    ASSERT_EQ(drifting.paced_arrival(at_stream_ms(ms), at_ms), at_ms) << ms;
  }
  // The same drift, then nothing for 400 ms from 3 s on: what came at once counts at the pace, the gained thousandth
  // of the stream time aside.
  arrival_pace stalling;
  for (std::int64_t ms = 0; ms < 3600; ms += 10) {
    const std::int64_t in_step_ms = 1000 + ms + drifted_ms(std::min<std::int64_t>(ms, 3000));
    const std::int64_t at_ms = ms < 3000 ? in_step_ms : std::max<std::int64_t>(in_step_ms, 1000 + 3120 + 400);
    const std::int64_t counted_ms = stalling.paced_arrival(at_stream_ms(ms), at_ms);
    if (ms < 3000) {
      ASSERT_EQ(counted_ms, at_ms) << ms;
    } else {
      ASSERT_NEAR(counted_ms, 1000 + ms + ms / 1000, 2) << ms;
    }
  }
  // A path that slows down by as little for longer is held once it is later than any drift.
  arrival_pace slowing;
  for (std::int64_t ms = 0; ms < 10'000; ms += 10) {
    const std::int64_t counted_ms = slowing.paced_arrival(at_stream_ms(ms), 1000 + ms + ms * 4 / 100);
    ASSERT_LE(counted_ms, 1000 + ms + arrival_pace::longest_drift_ms + 10) << ms;
  }
}

// After a loss of its own a member marks nothing until its next PCR, and its packets count as they came. Where one of
// them came long after the one before it, with no loss between, the member stalled by as much less the datagram that
// the stream went on by; not where a loss lies between, for the stream may have gone on by all it lost, nor where the
// stream's rate is not yet known. The next mark paces the member again.
TEST(ArrivalPace, TellsTheStallOfAMemberWithoutAMarkApartFromItsTime) {
  struct arrival {
    packet_mark mark;
    std::int64_t at_ms;
    bool follows_loss;
    std::int64_t stall_ms;
  };
  // A datagram each 10 ms, and a PCR each 40 ms.
  const std::vector<arrival> in_step = {{at_stream_ms(0), 1000, false, 0},
                                        {at_stream_ms(0) + 1316, 1010, false, 0},
                                        {at_stream_ms(0) + 2632, 1020, false, 0},
                                        {at_stream_ms(0) + 3948, 1030, false, 0},
                                        {at_stream_ms(40), 1040, false, 0}};
  const auto after = [](std::vector<arrival> first, std::initializer_list<arrival> then) {
    first.insert(first.end(), then);
    return first;
  };
  const std::pair<const char*, std::vector<arrival>> cases[] = {
      {"stall after a loss", after(in_step, {{unclassified_mark, 1060, true, 0},
                                             {unclassified_mark, 1070, false, 0},
                                             {unclassified_mark, 1600, false, 520},
                                             {unclassified_mark, 1600, false, 520},
                                             {at_stream_ms(80), 1600, false, 0}})},
      {"stall at a loss", after(in_step, {{unclassified_mark, 1060, true, 0}, {unclassified_mark, 1600, true, 0}})},
      {"rate not known",
       {{at_stream_ms(0), 1000, false, 0},
        {unclassified_mark, 1020, true, 0},
        {unclassified_mark, 1030, false, 0},
        {unclassified_mark, 1600, false, 0}}},
  };
  for (const auto& [name, arrivals] : cases) {
    SCOPED_TRACE(name);
    arrival_pace pace;
    for (std::size_t index = 0; index < arrivals.size(); ++index) {
      const arrival& each = arrivals[index];
      const std::int64_t counted_ms = pace.paced_arrival(each.mark, each.at_ms, each.follows_loss);
      if (each.mark == unclassified_mark) {
        ASSERT_EQ(counted_ms, each.at_ms) << index;
      }
      ASSERT_EQ(pace.unplaced_stall_ms(), each.stall_ms) << index;
    }
  }
}

// A member tells, with each datagram, which datagram that tells a place it received before it, and whether it lost
// anything since: stuffing between them does not count, a loss does.
TEST(Candidate, NotesTheDatagramBeforeEachAndAnyLossSince) {
  const auto level = std::make_shared<compound_stream>(failover_settings{});
  const auto candidate = std::make_shared<compound_stream_candidate>(
      candidate_settings{.component_id = "a", .level = level, .arrivals = std::make_shared<arrival_log>(100)});
  candidate->start();
  level->add_candidate(candidate);
  byte_vector stuffing;
  for (std::size_t packet = 0; packet < ts_packets_per_datagram; ++packet) {
    stuffing.insert(stuffing.end(), {0x47, 0x1F, 0xFF, 0x10});
    stuffing.insert(stuffing.end(), ts_packet_size - 4, 0xFF);
  }
  datagram_list clip;
  std::ranges::copy_if(clip_datagrams(), std::back_inserter(clip), tells_place);
  const struct {
    byte_view datagram;
    bool after_loss;
  } arrivals[] = {{clip[0], false}, {stuffing, false}, {stuffing, true},
                  {clip[2], false}, {clip[3], false},  {clip[5], true}};
  for (const auto& [datagram, after_loss] : arrivals) {
    const buffer_ptr raw = copy_to_buffer(datagram);
    raw.set_flag_a(after_loss);
    ASSERT_TRUE(candidate->send_raw_data({.raw_data = raw}));
  }

  std::vector<std::pair<std::uint32_t, bool>> told;
  while (const std::optional<saved_buffer> record = candidate->queue().get_next_buffer())
    told.emplace_back(record->previous_place, record->lost_since_previous_place);
  const std::vector<std::pair<std::uint32_t, bool>> expected = {
      {0, false},
      {place_tag(place_fingerprint(clip[0])), false},
      {place_tag(place_fingerprint(clip[0])), true},
      {place_tag(place_fingerprint(clip[0])), true},
      {place_tag(place_fingerprint(clip[2])), false},
      {place_tag(place_fingerprint(clip[3])), true},
  };
  EXPECT_EQ(told, expected);
}

// A member reads, as it takes each datagram, whether it is filler data that holds more than null packets, so that
// the group need not read its bytes again where it lets go of it as its copy of the last sent.
TEST(Candidate, ReadsWhetherADatagramIsFillerDataAsItTakesIt) {
  constexpr std::uint16_t filler_pid = 0x100;
  const byte_vector nulls = null_datagram();
  const byte_vector filler = filler_datagram(filler_pid);
  byte_vector filler_among_nulls = nulls;
  ts_write_header(filler_among_nulls.data() + ts_packet_size, 1, filler_pid, false);
  byte_vector filler_with_data = filler;
  filler_with_data[ts_datagram_size - 1] = 0x00;
  const struct {
    const char* name;
    byte_view datagram;
    bool filler;
  } cases[] = {
      {"the clip's first", clip_datagrams()[0], false},
      {"stuffing", nulls, false},
      {"filler data", filler, true},
      {"filler data among null packets", filler_among_nulls, true},
      {"filler data but for its last byte", filler_with_data, false},
  };
  const auto level = std::make_shared<compound_stream>(failover_settings{});
  const auto candidate = std::make_shared<compound_stream_candidate>(
      candidate_settings{.component_id = "a", .level = level, .arrivals = std::make_shared<arrival_log>(100)});
  candidate->start();
  level->add_candidate(candidate);
  for (const auto& each : cases) ASSERT_TRUE(candidate->send_raw_data({.raw_data = copy_to_buffer(each.datagram)}));
  for (const auto& [name, datagram, filler] : cases) {
    const std::optional<saved_buffer> record = candidate->queue().get_next_buffer();
    ASSERT_TRUE(record) << name;
    EXPECT_EQ(record->filler_data, filler) << name;
  }
}

// A started candidate of its own level, which notes what it delivers in `log`.
struct logged_candidate {
  std::shared_ptr<compound_stream> level;
  std::shared_ptr<arrival_log> log;
  std::shared_ptr<compound_stream_candidate> candidate;
};
logged_candidate start_logged_candidate() {
  logged_candidate started{.level = std::make_shared<compound_stream>(failover_settings{}),
                           .log = std::make_shared<arrival_log>(100)};
  started.candidate = std::make_shared<compound_stream_candidate>(
      candidate_settings{.component_id = "a", .level = started.level, .arrivals = started.log});
  started.candidate->start();
  started.level->add_candidate(started.candidate);
  return started;
}

// A member hands over again a datagram whose counters happen to go on from before the one before it, so that that
// one looks out of its place, also where a table came between the two. Where the next goes on from that one, the
// datagram handed over again is; after a loss the next tells nothing, and the datagram says what its counters took for
// out of its place.
TEST(Candidate, TellsWhichOfTwoDatagramsWasOutOfItsPlace) {
  struct row {
    const char* name;
    bool table_between;
    bool next_after_loss;
    bool earlier_out_of_place;
    bool again_out_of_place;
  };
  for (const row& each : {row{"the next goes on from the one before", false, false, false, true},
                          row{"the next comes after a loss", false, true, true, false},
                          row{"a table between, the next goes on from the one before it", true, false, false, true},
                          row{"a table between, the next comes after a loss", true, true, true, false}}) {
    SCOPED_TRACE(each.name);
    const logged_candidate started = start_logged_candidate();
    const auto& [level, log, candidate] = started;
    // Video packets whose counters go on from the content's: two from 2 again after 18 go on from 17, and 19 from
    // 18 but not from them.
    const auto video = [](std::uint8_t content, bool after_loss, std::uint8_t packets = 1, std::uint16_t pid = 0x100) {
      byte_vector datagram(ts_datagram_size);
      for (std::uint8_t* packet : ts_packets(std::span(datagram))) ts_write_null_packet(packet);
      for (std::uint8_t index = 0; index < packets; ++index) {
        std::uint8_t* packet = datagram.data() + std::size_t{index} * ts_packet_size;
        ts_write_header(packet, content + index, pid, true);
        std::fill(packet + ts_header_size, packet + ts_packet_size, content);
      }
      const buffer_ptr raw = copy_to_buffer(datagram);
      raw.set_flag_a(after_loss);
      return raw;
    };
    for (std::uint8_t content = 1; content <= 18; ++content)
      ASSERT_TRUE(candidate->send_raw_data({.raw_data = video(content, false)}));
    if (each.table_between) {
      ASSERT_TRUE(candidate->send_raw_data({.raw_data = video(0xAA, false, 1, ts_pat_pid)}));
    }
    ASSERT_TRUE(candidate->send_raw_data({.raw_data = video(2, false, 2)}));
    ASSERT_TRUE(candidate->send_raw_data({.raw_data = video(each.next_after_loss ? 30 : 19, each.next_after_loss)}));

    const std::uint64_t again = each.table_between ? 20 : 19;
    std::vector<saved_buffer> records;
    while (std::optional<saved_buffer> record = candidate->queue().get_next_buffer()) records.push_back(*record);
    ASSERT_EQ(records.size(), again + 1);
    EXPECT_TRUE(records[again - 1].takes_previous_out_of_place);
    EXPECT_FALSE(records[again - 1].breaks_continuity);
    EXPECT_FALSE(records[again].breaks_continuity);
    EXPECT_EQ(log->was_out_of_place(18), each.earlier_out_of_place);
    EXPECT_EQ(log->was_out_of_place(again), each.again_out_of_place);
  }
}

// A member hands over again a video datagram whose counters happen to go on from the one before it, and a table
// comes next, whose PID it does not carry: the video after the table goes on from before the datagram handed over
// again, which was out of its place. Without the table between, the same holds; where the video after it goes on
// from the datagram handed over again, that one was in its place.
TEST(Candidate, TellsADatagramOutOfItsPlaceAcrossATableAfterIt) {
  struct row {
    const char* name;
    bool table_between;
    std::uint8_t next_counter;
    bool out_of_place;
  };
  for (const row& each : {row{"a table between", true, 19, true}, row{"nothing between", false, 19, true},
                          row{"the next goes on from it", true, 20, false}}) {
    SCOPED_TRACE(each.name);
    const logged_candidate started = start_logged_candidate();
    const auto& [level, log, candidate] = started;
    constexpr std::uint16_t video_pid = 0x100;
    for (std::uint8_t content = 1; content <= 18; ++content)
      ASSERT_TRUE(candidate->send_raw_data({.raw_data = packet_of(video_pid, content, content)}));
    // The third again: its counter, 3, goes on from 18 by chance.
    ASSERT_TRUE(candidate->send_raw_data({.raw_data = packet_of(video_pid, 3, 3)}));
    if (each.table_between) {
      ASSERT_TRUE(candidate->send_raw_data({.raw_data = packet_of(0, 0, 0xAA)}));
    }
    ASSERT_TRUE(candidate->send_raw_data({.raw_data = packet_of(video_pid, each.next_counter, 19)}));

    std::vector<saved_buffer> records;
    while (std::optional<saved_buffer> record = candidate->queue().get_next_buffer()) records.push_back(*record);
    ASSERT_EQ(records.size(), each.table_between ? 21U : 20U);
    EXPECT_FALSE(records.back().breaks_continuity);
    EXPECT_EQ(log->was_out_of_place(19), each.out_of_place);
  }
}

// A datagram whose first packet carries a PID's counter and bytes of its own, the rest null packets, as its member
// hands it over: after a loss of its own or not.
struct packet_sent {
  std::uint16_t pid;
  std::uint8_t counter;
  bool after_loss = false;
};

buffer_ptr datagram_of(const packet_sent& first) {
  byte_vector datagram(ts_datagram_size);
  for (std::uint8_t* packet : ts_packets(std::span(datagram))) ts_write_null_packet(packet);
  ts_write_header(datagram.data(), first.counter, first.pid, true);
  std::fill(datagram.begin() + ts_header_size, datagram.begin() + ts_packet_size,
            static_cast<std::uint8_t>(first.pid + first.counter));
  const buffer_ptr raw = copy_to_buffer(datagram);
  raw.set_flag_a(first.after_loss);
  return raw;
}

// A member hands over again a datagram of the video whose counters break with the one before it, and sound follows it:
// the next video goes on from before it, however many datagrams of other PIDs came between, and it was out of its
// place. Where the next video goes on from it, as where the stream starts again, or comes after a loss, or where
// video came between, nothing tells so. Nor where the datagram's counters went on by chance, as a table's copy's do
// where its packets come a round of their counters apart: the next of that table then has the same counter, and
// either of the two may be the copy.
TEST(Candidate, TellsADatagramOutOfItsPlaceWhereItsPidComesAgainOnlyLater) {
  constexpr std::uint16_t table_pid = 0x20;
  constexpr std::uint16_t video_pid = 0x100;
  constexpr std::uint16_t sound_pid = 0x101;
  struct row {
    const char* name;
    packet_sent again;               // The datagram handed over again.
    std::vector<packet_sent> after;  // What comes after it.
    bool out_of_place;
    bool last_breaks;  // The last datagram's counters break with what came before it.
  };
  // Before it: video with counters 1 to 5, and a table with 2 between.
  const std::vector<packet_sent> sound = {{sound_pid, 1}, {sound_pid, 2}, {sound_pid, 3}};
  const auto then = [&](std::vector<packet_sent> last) {
    std::vector<packet_sent> after = sound;
    after.insert(after.end(), last.begin(), last.end());
    return after;
  };
  for (const row& each :
       {row{"video that breaks, the next goes on from before it", {video_pid, 9}, then({{video_pid, 6}}), true, false},
        row{"video that breaks, the next goes on from it", {video_pid, 9}, then({{video_pid, 10}}), false, false},
        row{"video that breaks, the next comes after a loss",
            {video_pid, 9},
            then({{video_pid, 6, true}}),
            false,
            false},
        row{"video that breaks, video between",
            {video_pid, 9},
            {{sound_pid, 1}, {video_pid, 10}, {video_pid, 6}},
            false,
            true},
        row{"a table whose counter goes on, the next goes on from before it",
            {table_pid, 3},
            then({{video_pid, 6}, {table_pid, 3}}),
            false,
            true}}) {
    SCOPED_TRACE(each.name);
    const logged_candidate started = start_logged_candidate();
    const auto& [level, log, candidate] = started;
    std::vector<packet_sent> stream = {{video_pid, 1}, {video_pid, 2}, {table_pid, 2}, {video_pid, 3},
                                       {video_pid, 4}, {video_pid, 5}, each.again};
    stream.insert(stream.end(), each.after.begin(), each.after.end());
    for (const packet_sent& each_sent : stream)
      ASSERT_TRUE(candidate->send_raw_data({.raw_data = datagram_of(each_sent)}));

    std::vector<saved_buffer> records;
    while (std::optional<saved_buffer> record = candidate->queue().get_next_buffer()) records.push_back(*record);
    ASSERT_EQ(records.size(), stream.size());
    EXPECT_EQ(log->was_out_of_place(7), each.out_of_place);
    EXPECT_EQ(records.back().breaks_continuity, each.last_breaks);
  }
}

// A table's copy, and video after it; then the table's next copy breaks with it, and goes on from before it, as where
// the copy's counter was the first of its PID since a loss, or where either copy's counter went on by chance. Either
// may be out of its place, and the counters cannot tell which: the log is told of the two, and takes neither for out of
// its place. Where the next copy goes on from it, or from neither, nothing is told.
TEST(Candidate, TellsOfATableCountedAfreshThatItsNextCopyBreaksWith) {
  constexpr std::uint16_t table_pid = 0x20;
  constexpr std::uint16_t video_pid = 0x100;
  struct row {
    const char* name;
    std::vector<packet_sent> stream;
    std::uint64_t broken_by_of_second;  // What the log tells of the second datagram.
  };
  for (const row& each : {
           row{"counted afresh after a loss, the next copy breaks with it",
               {{video_pid, 1, true}, {table_pid, 5}, {video_pid, 2}, {video_pid, 3}, {table_pid, 9}},
               5},
           row{"counted afresh after a loss, the next copy goes on from it",
               {{video_pid, 1, true}, {table_pid, 5}, {video_pid, 2}, {video_pid, 3}, {table_pid, 6}},
               0},
           row{"its counter went on, the next copy goes on from before it",
               {{table_pid, 4}, {table_pid, 5}, {video_pid, 2}, {video_pid, 3}, {table_pid, 5}},
               5},
           row{"its counter went on, the next copy goes on from neither",
               {{table_pid, 4}, {table_pid, 5}, {video_pid, 2}, {video_pid, 3}, {table_pid, 9}},
               0},
       }) {
    SCOPED_TRACE(each.name);
    const logged_candidate started = start_logged_candidate();
    const auto& [level, log, candidate] = started;
    for (const packet_sent& each_sent : each.stream)
      ASSERT_TRUE(candidate->send_raw_data({.raw_data = datagram_of(each_sent)}));
    std::vector<saved_buffer> records;
    while (std::optional<saved_buffer> record = candidate->queue().get_next_buffer()) records.push_back(*record);
    ASSERT_EQ(records.size(), each.stream.size());
    EXPECT_EQ(log->broken_by(2), each.broken_by_of_second);
    EXPECT_FALSE(log->was_out_of_place(2));
    EXPECT_FALSE(log->was_out_of_place(5));
  }
}

// A member hands over again the very bytes of a table's datagram right after it, or after a datagram of video between:
// the counters go on from before that one, as any copy's do, and so tell nothing of which of the two is out of its
// place, but the bytes are the same: the later is taken for the copy, and the one in its place stays, and the log tells
// which one it has the same bytes as, for the group to weigh where that one was dropped. A copy with the
// table's counter but other bytes leaves it to the counters, which take the earlier for out of its place.
TEST(Candidate, TakesTheLaterOfTwoDatagramsWithTheSameBytesForOutOfItsPlace) {
  constexpr std::uint16_t table_pid = 0x20;
  constexpr std::uint16_t video_pid = 0x100;
  struct row {
    const char* name;
    bool video_between;
    std::uint8_t copy_content;
    bool earlier_out_of_place;
  };
  constexpr std::uint8_t table_content = 0xAA;
  for (const row& each :
       {row{"right after it", false, table_content, false}, row{"video between", true, table_content, false},
        row{"other bytes, video between", true, 0xBB, true}}) {
    SCOPED_TRACE(each.name);
    const logged_candidate started = start_logged_candidate();
    const auto& [level, log, candidate] = started;
    for (std::uint8_t content = 1; content <= 5; ++content)
      ASSERT_TRUE(candidate->send_raw_data({.raw_data = packet_of(video_pid, content, content)}));
    ASSERT_TRUE(candidate->send_raw_data({.raw_data = packet_of(table_pid, 9, table_content)}));
    std::uint64_t copy = 7;
    if (each.video_between) {
      ASSERT_TRUE(candidate->send_raw_data({.raw_data = packet_of(video_pid, 6, 6)}));
      ++copy;
    }
    ASSERT_TRUE(candidate->send_raw_data({.raw_data = packet_of(table_pid, 9, each.copy_content)}));
    const std::uint8_t next_video = each.video_between ? 7 : 6;
    ASSERT_TRUE(candidate->send_raw_data({.raw_data = packet_of(video_pid, next_video, next_video)}));

    std::vector<saved_buffer> records;
    while (std::optional<saved_buffer> record = candidate->queue().get_next_buffer()) records.push_back(*record);
    ASSERT_EQ(records.size(), copy + 1);
    EXPECT_EQ(log->was_out_of_place(6), each.earlier_out_of_place);
    EXPECT_EQ(log->was_out_of_place(copy), !each.earlier_out_of_place);
    EXPECT_EQ(log->same_bytes_as(copy), each.earlier_out_of_place ? 0U : 6U);
    EXPECT_FALSE(records.back().breaks_continuity);
  }
}

// A member hands over again a datagram of filler whose counters break with the one before it, yet end where that one's
// did, so that the next goes on from either: it went nowhere in the stream, and was out of its place. Filler that ends
// elsewhere, and which the next goes on from, as where the stream starts again, is in its place; so is a datagram that
// tells a place.
TEST(Candidate, TellsFillerThatGoesNowhereForOutOfItsPlace) {
  struct row {
    const char* name;
    std::uint8_t first_counter;
    std::uint8_t content;
    bool out_of_place;
  };
  for (const row& each : {row{"filler that ends where the one before did", 11, ts_stuffing_byte, true},
                          row{"filler that ends elsewhere", 12, ts_stuffing_byte, false},
                          row{"video that ends where the one before did", 11, 0x47, false}}) {
    SCOPED_TRACE(each.name);
    const logged_candidate started = start_logged_candidate();
    const auto& [level, log, candidate] = started;
    constexpr std::uint16_t video_pid = 0x100;
    const auto datagram_of = [&](std::uint8_t counter, std::uint8_t content, std::size_t packets) {
      byte_vector datagram(ts_datagram_size);
      std::size_t written = 0;
      for (std::uint8_t* packet : ts_packets(std::span(datagram))) {
        if (written++ >= packets) {
          ts_write_null_packet(packet);
          continue;
        }
        ts_write_header(packet, counter++ & ts_cc_mask, video_pid, false);
        std::fill(packet + ts_header_size, packet + ts_packet_size, content);
      }
      return copy_to_buffer(datagram);
    };
    for (std::uint8_t counter = 1; counter <= 17; ++counter)
      ASSERT_TRUE(candidate->send_raw_data({.raw_data = datagram_of(counter, counter, 1)}));
    // Seven packets from 11 end on 17, where the one before ended.
    ASSERT_TRUE(
        candidate->send_raw_data({.raw_data = datagram_of(each.first_counter, each.content, ts_packets_per_datagram)}));
    // The next goes on from it.
    const auto next = static_cast<std::uint8_t>(each.first_counter + ts_packets_per_datagram);
    ASSERT_TRUE(candidate->send_raw_data({.raw_data = datagram_of(next, next, 1)}));

    std::vector<saved_buffer> records;
    while (std::optional<saved_buffer> record = candidate->queue().get_next_buffer()) records.push_back(*record);
    ASSERT_EQ(records.size(), 19U);
    EXPECT_TRUE(records[17].breaks_continuity);
    EXPECT_EQ(log->was_out_of_place(18), each.out_of_place);
  }
}

// Over filler data, the datagram whose PCR stands alone in an adaptation field among null packets comes a round of
// the content on where the stream has the same datagram with its next PCR: a member that hands it over again there,
// after the filler and stuffing that came before it then too, breaks no counter, but its next datagram is not the one
// that followed that PCR before. Where the clip starts again, the same datagram follows each PCR as in the round
// before.
TEST(Candidate, TellsADatagramWithAPcrHandedOverAgainOutOfItsPlaceThoughItsCountersGoOn) {
  const datagram_list& clip = clip_datagrams("filler.ts");
  constexpr std::size_t copied = 1208;        // Null packets and the PCR's packet, an adaptation field alone.
  constexpr std::size_t copied_after = 1572;  // The same datagrams came before it as before 1208, a round before.
  constexpr std::size_t played = 1580;
  struct row {
    const char* name;
    std::vector<std::size_t> indices;
    std::uint64_t checked_from;  // The arrival orders checked, and whether the first of them is out of its place.
    std::uint64_t checked_until;
    bool first_out_of_place;
  };
  std::vector<std::size_t> with_copy;
  std::vector<std::size_t> twice;
  for (std::size_t index = 0; index <= played; ++index) {
    with_copy.push_back(index);
    twice.push_back(index);
    if (index == copied_after) with_copy.push_back(copied);
  }
  for (std::size_t index = 0; index <= 60; ++index) twice.push_back(index);
  for (const row& each : {row{"a copy", with_copy, copied_after + 2, with_copy.size(), true},
                          row{"the clip again", twice, played + 2, twice.size(), false}}) {
    SCOPED_TRACE(each.name);
    const logged_candidate started = start_logged_candidate();
    const auto& [level, log, candidate] = started;
    for (const std::size_t index : each.indices)
      ASSERT_TRUE(candidate->send_raw_data({.raw_data = copy_to_buffer(clip[index])}));
    EXPECT_EQ(log->was_out_of_place(each.checked_from), each.first_out_of_place);
    for (std::uint64_t order = each.checked_from + 1; order <= each.checked_until; ++order)
      EXPECT_FALSE(log->was_out_of_place(order)) << order;
  }
}

TEST(Candidate, RefusesPacketsWhenStoppedOrWithoutItsLevel) {
  auto level = std::make_shared<compound_stream>(failover_settings{});
  const auto candidate = join(level, "a");
  ASSERT_TRUE(feed(*candidate, clip_datagrams()[0]));

  candidate->stop();
  EXPECT_FALSE(feed(*candidate, clip_datagrams()[1]));
  EXPECT_TRUE(one_pass(*level).packets.empty());
  EXPECT_EQ(saved_buffer::s_objects(), 0);

  candidate->start();
  level.reset();
  EXPECT_FALSE(feed(*candidate, clip_datagrams()[2]));
  EXPECT_FALSE(candidate->is_running());
}

TEST(Level, GivesTheNinthCandidateTheFirstSlotThatComesFree) {
  const auto level = std::make_shared<compound_stream>(failover_settings{});
  for (int number = 0; number < 9; ++number) join(level, std::to_string(number));
  EXPECT_EQ(level->get_candidate_comparator_id("8"), std::nullopt);
  level->remove_candidate("3");
  EXPECT_EQ(level->get_candidate_comparator_id("8"), 3U);
}

TEST(Level, UsesTheBestMethodThatAllCandidatesSupport) {
  const byte_vector& plain = clip_datagrams()[0];
  const byte_vector with_tables_in_rtp = in_rtp({plain})[0];
  const byte_vector without_tables_in_rtp = in_rtp({clip_datagrams()[1]})[0];
  const struct {
    byte_vector first, second;
    classification_method method;
    data_error error;
  } cases[] = {
      {with_tables_in_rtp, without_tables_in_rtp, rtp, data_error::none},
      {with_tables_in_rtp, plain, ts_content, data_error::none},
      {without_tables_in_rtp, plain, none, data_error::multiple_sources_detected},
  };
  for (const auto& [first, second, method, error] : cases) {
    const manual_clock clock;
    const auto level =
        std::make_shared<compound_stream>(failover_settings{.mode = failover_mode::merge_all, .latency_ms = 500});
    feed(*join(level, "a"), first);
    feed(*join(level, "b"), second);
    EXPECT_EQ(one_pass(*level).state.error, error);
    EXPECT_EQ(level->method(), method);
  }
}

// The method found stands over passes only while the members' classifiers tell the same: one that tells otherwise on
// its member's thread, a member that stops and one that is removed, each has the next pass find it again.
TEST(Level, FindsTheMethodAgainWhereAMembersClassificationChanges) {
  const manual_clock clock;
  const auto level =
      std::make_shared<compound_stream>(failover_settings{.mode = failover_mode::merge_all, .latency_ms = 500});
  const auto first = join(level, "a");
  const auto second = join(level, "b");
  const auto third = join(level, "c");
  const byte_vector with_tables_in_rtp = in_rtp({clip_datagrams()[0]})[0];
  for (const auto& candidate : {first, second, third}) feed(*candidate, with_tables_in_rtp);
  one_pass(*level);
  ASSERT_EQ(level->method(), rtp);

  feed(*second, clip_datagrams()[1]);
  one_pass(*level);
  EXPECT_EQ(level->method(), ts_content);
  second->stop();
  one_pass(*level);
  EXPECT_EQ(level->method(), rtp);
  second->start();
  one_pass(*level);
  EXPECT_EQ(level->method(), ts_content);
  level->remove_candidate("b");
  one_pass(*level);
  EXPECT_EQ(level->method(), rtp);
}

// At the level's start its members' classifiers are waited for, up to a latency. A member that joins a level that
// has merged for longer leaves it merging by the method found, while its own classifiers still look at its stream.
TEST(Level, KeepsMergingWhileAMemberThatJoinsLaterIsStillClassified) {
  for (const std::int64_t joins_ms : {0, 600}) {
    SCOPED_TRACE(::testing::Message() << "joins at " << joins_ms << " ms");
    manual_clock clock;
    const auto level =
        std::make_shared<compound_stream>(failover_settings{.mode = failover_mode::merge_all, .latency_ms = 500});
    feed(*join(level, "a"), clip_datagrams()[0]);
    feed(*join(level, "b"), clip_datagrams()[0]);
    clock.advance_ms(joins_ms);
    join(level, "c");
    one_pass(*level);
    EXPECT_EQ(level->method(), joins_ms == 0 ? none : ts_content);
  }
}

TEST(Level, LeavesADisconnectedSourceAtOnce) {
  const manual_clock clock;
  const auto level = std::make_shared<compound_stream>(failover_settings{.latency_ms = 5000});
  const auto first = join(level, "a");
  const auto second = join(level, "b");
  bool connected = true;
  first->set_connection_state_provider([&] { return connected; });
  for (const std::size_t expected : {0, 1}) {
    feed(*first, clip_datagrams()[0]);
    feed(*second, clip_datagrams()[1]);
    EXPECT_TRUE(same_bytes(one_pass(*level).packets.at(0).raw_data.bytes(), clip_datagrams()[expected]));
    connected = false;
  }
}

}  // namespace
}  // namespace ulvo::testing
