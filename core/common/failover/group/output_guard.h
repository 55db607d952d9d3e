// The last check before a group's output: no datagram goes out twice, nor after one that follows it in the stream.
// Whatever the levels and their members do, and however late a member is, such a copy is dropped here and counted.
//
// It decides by position. Each member numbers what it delivers in its own order, which is the stream's order, and
// the guard keeps for each member the highest of those numbers known to lie at or before what the group has sent
// (see member_placer.h).
// A packet at or below its member's number is a copy of what was sent, or older, and is dropped. Stuffing and filler
// data recur byte for byte and never place a member, nor do bytes that recur within a few seconds, as tables do and
// the content of a short loop; they pass or drop by their member's number alone.
//
// A datagram that lies after its member's known place by its marks, but at or before the last one sent, came too late
// from a member that fell behind: nobody sent it in its time. This holds only while neither clock has jumped since.
// So did one that another member delivered a little before its copy of the last datagram sent (where those bytes come
// round by a loop, one that came before the last sent reached any member, while the output was late, the member that
// sent it having them a few before its copy in that round), and one that its member delivered so soon after its known
// place that far more went out since, or that lies fewer datagrams after that place, with nothing lost between, than
// the member that sent the last datagram counted from there to it. And so did one whose own marks lie behind the last
// placed one sent, as after a jump back of the clock, but which reached the fastest member more than a latency before
// the datagram that another member sent last.
//
// A member may hand over again what it delivered before, as one whose input let a replay pass: bytes that it had
// delivered already in the window and that went out since the clock last jumped back, where its continuity counters
// broke with its datagram before, though it lost nothing between, and the next went on from that one (also where the
// same bytes came round to it again since, so that only its note tells that it had them before); or where they went on
// by chance from the one before that, and that one was taken for out of its place, though it had that one once, or
// another member had it in its place and it went out last from there; or where another member went on from that one
// with another, and none with these bytes (also where the same bytes came round since, then with one that came to that
// member once); and where those bytes went out nowhere, as where the output passed over them, where its counters took
// it for out of its place and it had them before at or before its known place, also where they came round to it since.
// A datagram that carries the program's clock counts as its content, even with nothing else in it. Filler data, which
// tells no place, drops where its member handed it over right after ones that went out from it in a row since the last
// datagram that told a place, or from the member that sent that one, none telling a place, and another member, losing
// nothing, delivered one that tells a place as far on from that one, and none delivered filler there; and where it has
// the bytes of one that went out a few before the last and its counters do not go on from the last sent, unless its
// member's own datagram went out at that one or later: it is a copy of that one, or it follows what every member lost;
// and where its counters fit the gap between the last two sent, which came too late; and where its member delivered the
// last sent, or its copy, and then it, losing nothing, while its counters go on from the one sent before the last, as
// the last one's do, and not from the last: it lies where the last does. Tables come round to the same bytes too, but
// in their place.
//
// Besides, as before: a copy whose marks place it at or behind the last classified packet sent, unless after a jump
// back of the clock (see stream_position.h), and a copy of a datagram sent a moment before by its bytes, unless its
// member's order, and that of the member that sent the last datagram, counted from where both stood, put it after the
// last. And a datagram that its member had before the earliest that the guard remembers, unless its own marks place it
// after the last sent: nothing else can. And while a member's copies of what went out come seconds after it, as after
// its thread starved, only what its own marks or order place after the last sent passes from it, until its place shows
// again; nor, while its copies of what went out come only after it and it lost some since its known place, far behind
// the output, what no mark of its own places, unless another member delivered those bytes once, after its copy of the
// last sent: that member's order puts them after it, whatever their time says. A datagram that follows a member's exact
// known place at once, where as many went out since that each lie after that place, drops too; so does one that the
// output passed over where what went out did not go on from the datagram before it by the continuity counters, or,
// where it carried none of that one's PIDs, its member's next that did; and one that no mark places, its member's
// first after a loss of its own right after its exact known place, where the output passed over what came after that
// place, the datagram that passed over it came held by its member's pace, and its counters go on neither from the
// datagram at that place nor from the last sent, unless another member's order puts it after the last sent: it may lie
// in what was passed over, and nothing tells otherwise before its member's next datagrams come (see skipped_output.h).
// One that no mark places, which its member, holding nothing, handed over after a loss of its own so soon after its
// copy at its exact known place, where a PCR came, that the stream cannot have come meanwhile to the last placed
// datagram sent, drops, and so does what that member delivers next, losing nothing, until it delivers a copy of that
// datagram or is placed again.
// What a member delivers right after one that dropped as lying before what another member delivered ahead of its copy
// of the last sent, losing nothing and going on by the continuity counters, with no mark of its own, lies at or before
// the last sent too, and drops; so does what follows that one so, up to a copy of the datagram that had gone out last.
// And where a member's order and that of the member that sent the last datagram meet at bytes that came once to each,
// which that member had before the last sent: a datagram that its member delivered before them, or right after them,
// losing nothing and going on by the continuity counters, lies at or before the last sent, and drops. So does one that
// its member delivered at or before its copy of bytes that the member that sent the last datagram had just before its
// copy of that one, both once and about when each other did (see sender_order_rules.h), however late a member whose
// thread starved handed it over. And one that no mark places, from another member than the one that sent the last right
// after its datagram sent before, drops where it reached the fastest member clearly before the last sent, even had that
// member had the last sent as early as its hand-over before allows, or its pace where no mark placed that one, and it
// came long after its time. And, over a loop, what a member delivered before its copy of the last sent, which another
// member sent, where its copy before that came a round earlier and its latest too soon to be of the next round, or,
// where its last two copies lie more than half a round of datagrams apart in its order and the later came too soon to
// be of the round after next, what it delivered up to the earlier one, however late it handed them over; and one
// whose bytes the member that sent the last datagram had before its copy of that one, in one round, where it came less
// than half a round after them, whatever its marks say across a jump back of the clock. Where the clock never went
// back, what a member delivered before its only copy of the last sent, which another member sent once, where that copy
// reached it about when the last sent reached the fastest member. And one that no mark of its own places, which its
// member delivered next after its known place, right after a loss of its own, where no more than the last two went out
// since that place, the last from another member and placed, whose guessed mark lies at or before the last's, and which
// reached the fastest member before the last did, whose counters fit the gap between the last two sent: it lies between
// them, and came too late; where the member that sent the last had sent the one before it as its own next but for a
// loss between, whatever that mark and time say, and so does one that no mark places at all, whatever its time. So
// does one of tables alone, which no mark places, handed over as it came, and whose PIDs those two do not carry, its
// member's next after that place but for stuffing, past a loss of its own, where the member that sent the last had
// sent the datagram at that place and lost something itself since. And, over a loop, what a member delivered after its
// datagram that went out, up to its own copy of those bytes a round on, where the output went on from that one to
// another member's copy of the next bytes a round on, the clock stepping by one datagram (see round_passed_over.h).
// Black-box packets and stuffing always pass. The guard owns the order in which the rules are asked; those for what a
// member hands over again are in replay_rules.h, those for copies of what went out lately in copy_rules.h, those for a
// member's first datagram past a loss of its own at its known place in past_own_loss_rules.h, and they read its state
// through guard_state.h. How each member is placed is in member_placer.h. Used on the group's thread only, but for the
// logs, whose members write them.
#pragma once

#include <algorithm>
#include <boost/circular_buffer.hpp>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "failover/group/copy_rules.h"
#include "failover/group/datagram_sightings.h"
#include "failover/group/guard_state.h"
#include "failover/group/member_placer.h"
#include "failover/group/recent_output.h"
#include "failover/group/replay_rules.h"
#include "failover/group/sender_order_rules.h"
#include "failover/group/sent_tables.h"
#include "failover/group/skipped_output.h"
#include "failover/packets/arrival_log.h"
#include "failover/packets/datagrams.h"
#include "failover/packets/released_datagrams.h"
#include "failover/packets/stream_position.h"
#include "foundation/code_layout.h"

namespace ulvo {

class output_guard {
 public:
  output_guard(std::int64_t max_bitrate, std::int64_t latency_ms);

  // How long what the members delivered and what went out is remembered: it is the most lateness that the guard
  // places a member by.
  std::int64_t window_ms() const { return window_ms_; }
  // The room that a member's log needs for one window at the stream's highest bitrate.
  std::size_t log_capacity() const;

  // The member with that component id notes in `log` what it delivers. A member that joins again counts afresh.
  void watch(const std::string* source, std::shared_ptr<arrival_log> log);
  // Reads what the members delivered since the last call. Before each pass's records are admitted.
  void take_arrivals();
  // Asks for what the members noted since the last pass, which their threads wrote on other processors, so that it
  // comes in while the levels work. Changes nothing.
  void prefetch_arrivals() const;
  // Asks for the sightings of what is about to be admitted, and of what the members noted, before take_arrivals,
  // which gives memory time to bring them in. Changes nothing.
  void prefetch(std::span<const saved_buffer> records) const;

  // False for a copy that must not go out.
  bool admit(const saved_buffer& record);
  // A datagram that a level let go of from its member's queue as lying at or before what it had sent, where it came
  // among what was admitted.
  void step_over_released(const released_datagram& released) {
    if (behind_sent_chains_) [[unlikely]]
      step_chain_over(released);
  }
  // A member's filler data that a level let go of as its copy of a datagram sent, where it came among what was
  // admitted: where that one is among what went out lately, the member's copy of it is noted (see member_placer.h).
  void note_released_copy(const released_datagram& copy);
  // Whether a member's chain of datagrams behind the last sent is open: where none is, step_over_released does
  // nothing over what a member lets go of before a packet of its own is admitted.
  bool chain_open() const {
    return behind_sent_chains_ &&
           std::ranges::any_of(members_, [](const member_place& member) { return member.behind_sent_from != 0; });
  }
  // Where a member's notes had `fingerprint` right after `before` a round or two of the loop before `at_ms` (see
  // earlier_rounds.h).
  ULVO_RARELY_RUN bool followed_a_round_before(std::uint64_t fingerprint, std::uint64_t before,
                                               std::int64_t at_ms) const;

 private:
  using sent_datagram = recent_output::sent_datagram;
  using reading = record_reading;

  static skipped_output::known_place known_place_of(const member_place* member) {
    return member != nullptr ? skipped_output::known_place{.order = member->sent_through,
                                                           .output = member->matched_output,
                                                           .exact = member->exact_place_arrival_ms.has_value()}
                             : skipped_output::known_place{};
  }
  member_place* member_of(const std::string* source) {
    const auto found = std::ranges::find(members_, source, &member_place::source);
    return found != members_.end() ? &*found : nullptr;
  }
  reading read_record(const saved_buffer& record);
  bool follows_plainly(const saved_buffer& record, const reading& read) const;
  ULVO_RARELY_RUN const char* rule_dropping(const saved_buffer& record, const reading& read);
  // Counts and logs a copy that does not go out.
  ULVO_RARELY_RUN void drop(const saved_buffer& record, const reading& read, const char* rule);
  output_view view_of_output();
  member_placer::output_count output_count() const {
    return {.sent_count = sent_count_,
            .jump_back_at = jump_back_at_,
            .output_run = output_run_,
            .shortest_round_ms = shortest_round_ms_};
  }
  std::int64_t forget_before_ms(std::int64_t now);
  ULVO_RARELY_RUN member_place& add_member(const std::string* source);
  // The member of a datagram that came from one the guard had not met yet, or null where it came from none.
  ULVO_RARELY_RUN member_place* member_joining(const saved_buffer& record) {
    return record.source != nullptr ? &add_member(record.source) : nullptr;
  }
  // Its member's thread has mostly read it already.
  static std::uint64_t fingerprint_of(const saved_buffer& record) {
    return record.place_read ? record.fingerprint : read_fingerprint(record);
  }
  ULVO_RARELY_RUN static std::uint64_t read_fingerprint(const saved_buffer& record) {
    return place_fingerprint(record.raw_data.bytes());
  }
  bool lies_behind_sent(const saved_buffer& record, const member_place* member, const reading& read) const;
  bool follows_unmarked_sent(const saved_buffer& record) const;
  bool lies_behind_output(const member_place& member, const saved_buffer& record) const;
  bool behind_what_another_sent(const member_place& member, const saved_buffer& record);
  bool copy_of_last_sent_follows(const member_place& member, const saved_buffer& record);
  bool follows_place_in_senders_run(const member_place& member, const saved_buffer& record);
  std::optional<std::uint64_t> copy_of_exact_place(const member_place& member, const member_place& other,
                                                   std::size_t back);
  bool sent_in_one_run_since(const member_place& sender, std::uint64_t from, std::size_t back) const;
  // Where the record drops so, it lies before the last sent, and its member's chain begins there.
  bool counted_behind_last_sent(const output_view& output, member_place& member, const saved_buffer& record) {
    if (!replay_rules::counted_behind_last_sent(output, member, record)) return false;
    note_behind_sent(output, member, record, true);
    return true;
  }
  // Where the record drops as met before the last sent, its member's chain begins there too.
  bool met_before_last_sent(const output_view& output, member_place& member, const saved_buffer& record) {
    if (!replays_.met_before_last_sent(output, member, record)) return false;
    note_behind_sent(output, member, record, true);
    return true;
  }
  ULVO_RARELY_RUN void note_behind_sent(const output_view& output, member_place& member, const saved_buffer& record,
                                        bool anchors);
  // Stuffing that went out: its member's run of it after its known place goes on, and so does its chain.
  void go_on_over_stuffing(const saved_buffer& record);
  void step_chain_over(const released_datagram& released);
  bool overdue_before_unmarked_sent(const member_place& member, const saved_buffer& record, const reading& read) const;
  bool before_held_unmarked_streak(const member_place& member, const saved_buffer& record, const reading& read);
  bool filler_before_held_unmarked_streak(const member_place& member, const saved_buffer& record);
  // The member's note of its datagram of that arrival order, where that told a place and is still noted.
  static const arrival_note* noted_at(const member_place& member, std::uint64_t order) {
    const arrival_note* note = member.note_before(order + 1);
    return note != nullptr && note->order == order ? note : nullptr;
  }
  bool older_than_remembered(const saved_buffer& record, const reading& read) const;
  bool unproven_while_far_behind(const member_place& member, const saved_buffer& record, const reading& read);
  static bool is_next_past_stuffing(const member_place& member, const saved_buffer& record);
  bool unplaced_while_behind(const member_place& member, const saved_buffer& record) const;
  bool breaks_output_run(const saved_buffer& record, const reading& read, std::int64_t now) const;
  // Of a placed record, once something went out: whether its marks lie behind the last sent.
  bool goes_back(const saved_buffer& record, const reading& read) const;
  void note(const saved_buffer& record, const reading& read);
  // The rare cases of note: a datagram that begins a run of the output's clock, and one that tells no place by its
  // marks.
  ULVO_RARELY_RUN void begin_output_run(const saved_buffer& record, const reading& read);
  std::int64_t went_round_at_jump_ms(const saved_buffer& record, const reading& read) const;
  ULVO_RARELY_RUN void note_unmarked_sent(const saved_buffer& record, const reading& read, const placed_arrival& place);
  ULVO_RARELY_RUN void note_passing_over(const saved_buffer& record);
  ULVO_RARELY_RUN void note_rare_checks(const saved_buffer& record, const reading& read, bool placed);
  // Of a datagram sent whose member handed it over unheld after a pause, which reached the fastest member at that time
  // as far as its time tells.
  ULVO_RARELY_RUN void note_handed_over_late(std::int64_t reached_ms);
  ULVO_RARELY_RUN void note_placed_after_loss(const saved_buffer& record, const reading& read);
  bool went_on_over_own_stuffing_past_loss(const saved_buffer& record) const;
  void note_stuffing_after_last_sent(const saved_buffer& record);
  void note_stuffing_run(std::uint64_t after_sent, std::uint64_t next_order);
  std::uint64_t own_next_order_before_last_sent() const;
  bool last_sent_went_on_from_own() const;
  ULVO_RARELY_RUN void keep_orders_of_last_sent();
  ULVO_RARELY_RUN void begin_position(const saved_buffer& record);

  const std::int64_t copy_window_ms_;
  const std::int64_t max_bitrate_;
  const std::int64_t latency_ms_;
  const std::int64_t window_ms_;
  std::optional<stream_position> last_;
  recent_output recent_;
  sent_tables tables_sent_;
  std::vector<member_place> members_;
  // What each member delivered, and what went out, at this place.
  static constexpr std::size_t output_place = output_sightings_place;
  datagram_sightings sightings_;
  skipped_output skipped_;
  std::uint64_t sent_count_ = 0;
  // Counts the jumps of the clock in what went out, either way, and when the last placed datagram went out.
  std::uint64_t output_run_ = 0;
  std::int64_t last_placed_sent_ms_ = 0;
  // The position in the output of the first datagram after the latest jump back of its clock; 0 before any.
  std::uint64_t jump_back_at_ = 0;
  // When that datagram reached the fastest member, and the shortest time between two such, which is a round of a loop
  // or more, or a jump back that was none; 0 before any.
  std::int64_t jump_back_reached_ms_ = 0;
  std::int64_t shortest_round_ms_ = 0;
  std::uint64_t dropped_ = 0;
  // Whether any member's chain of datagrams behind the last sent was begun (see chain_rules::follows_one_behind_sent).
  bool behind_sent_chains_ = false;
  // The member that delivered the last datagram sent, its arrival order there, and how late its level knew it to be.
  const std::string* last_sent_source_ = nullptr;
  std::uint64_t last_sent_order_ = 0;
  // A run of stuffing with which the member of a datagram sent went on from it, which went out unread: how many
  // datagrams had gone out with that one, and the arrival order with which the member would go on after the run.
  struct stuffing_run {
    std::uint64_t after_sent = 0;
    std::uint64_t next_order = 1;
  };
  // The latest run and the one before it, noted where stuffing goes out rather than with every datagram sent.
  stuffing_run stuffing_run_;
  stuffing_run stuffing_run_before_;
  // Whether the next datagram going out may need note_rare_checks: skipped_ awaits counters, or a run of stuffing
  // began after the last sent, as one does before anything went out. One flag for both, as every datagram tests it;
  // the checks themselves tell whether they apply.
  bool rare_checks_due_ = true;
  // Of that member's datagrams up to it, the latest that came right after a loss (see saved_buffer.h).
  std::uint64_t last_sent_after_loss_ = 0;
  std::int64_t last_sent_lateness_ms_ = 0;
  // When the last datagram sent reached the fastest member; 0 where it is not known.
  std::int64_t last_sent_reached_ms_ = 0;
  // Where the member of a datagram sent handed it over unheld after a pause, its time and when it came at the earliest
  // (see note_handed_over_late); another time of the last sent leaves it unread.
  late_hand_over handed_over_late_;
  // Where every datagram without marks sent since the last placed one came from one member: that member, and the
  // highest of their arrival orders there.
  bool unmarked_sent_ = false;
  const std::string* unmarked_sent_from_ = nullptr;
  bool unmarked_from_several_ = false;
  std::uint64_t unmarked_sent_through_ = 0;
  // Where the first of them began a streak that its member's level took only in part, and that member lost nothing
  // from that first to the end of the streak: the marks of that end (see before_held_unmarked_streak). Read only while
  // datagrams without marks went out since the last placed one.
  packet_marks unmarked_held_to_;
  // Of that streak, where the last of what it brought as filler data went out (see saved_buffer::streak_end_after):
  // the arrival order at its member of the packet that ends it; 0 otherwise. Read as that end is.
  std::uint64_t unmarked_end_order_ = 0;
  // The latest arrival among what went out.
  std::int64_t last_sent_arrival_ms_ = 0;
  std::int64_t forgotten_before_ms_ = std::numeric_limits<std::int64_t>::min();
  // The rules for what a member hands over again, and for copies of what went out lately.
  replay_rules replays_;
  copy_rules copies_;
  // Where each member stands in what went out.
  member_placer placer_;
};

}  // namespace ulvo
