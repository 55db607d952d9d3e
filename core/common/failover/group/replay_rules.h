// The rules of the output's last check that tell what a member hands over again, or too late, by its own order: a
// replay that its input let pass, where its continuity counters broke with the datagram before it or went on by
// chance, and another member tells, or the one that it took for out of its place came once or went out last from
// another member, or it went out nowhere, as its member had it at or before its known place; a table's copy that came
// far inside the spacing of its copies, with the bytes of the next, or two tables or more alone that came right after
// their last copies with the bytes of a round of their counters before; filler handed over again; and a datagram that
// the member's count from its known place puts at or before what went out since, or that its order and the order of the
// member that sent the last datagram place before that one; and, by its pace, which of a member's copies is of the
// last sent. The guard asks them, in its order, of a datagram that its short path does not pass; they change nothing.
// Used on the group's thread only.
#pragma once

#include <cstdint>

#include "failover/group/guard_state.h"
#include "failover/group/table_replays.h"
#include "failover/packets/arrival_log.h"
#include "failover/packets/saved_buffer.h"
#include "foundation/code_layout.h"

namespace ulvo {

class replay_rules {
 public:
  explicit replay_rules(std::int64_t latency_ms) : latency_ms_(latency_ms) {}

  // Its member handed it over again: it delivered these bytes before, and they went out.
  bool replays_what_went_out(const output_view& output, const member_place& member, const saved_buffer& record,
                             const record_reading& read) const;
  // Its member's count from its known place puts it at or before what went out since.
  static bool went_out_after(const output_view& output, const member_place& member, const saved_buffer& record,
                             const record_reading& read);
  // Of a member that came late with its known place: the member that sent the last datagram counted at least as
  // many of its own from there to that one as this member counts from there to this one.
  static bool counted_behind_last_sent(const output_view& output, const member_place& member,
                                       const saved_buffer& record);
  // Of a member that fell far behind and had the bytes of the last sent once or twice since its known place: its
  // only copy, or its earlier one, came when the last sent did, so that one is its copy of it, and the record follows
  // it, losing nothing.
  static bool follows_its_copy_then_of_last_sent(const output_view& output, const member_place& member,
                                                 const saved_buffer& record, std::int64_t last_reached_fastest_ms);
  // Of a member that fell far behind, whose known place is its copy of bytes that came once and went out once, a few
  // before the last sent: the member that sent the last datagram counted fewer of its own from there to that one,
  // losing nothing, than this member counts from there to this one, or no more where this member lost some since; or
  // as many, counting its loss as one, where the record tells a place and its bytes are not the last sent's.
  static bool counted_beyond_last_sent(const output_view& output, const member_place& member,
                                       const saved_buffer& record);
  // Its member's order and that of the member that sent the last datagram meet at bytes that came once to each, which
  // the other had before the last sent, and this member after the record, or as the latest that told a place before
  // it: the record lies at or before the last sent.
  bool met_before_last_sent(const output_view& output, const member_place& member, const saved_buffer& record) const;
  // Its member came to it right after other bytes than it came to its copy of them as `earlier_order`, with nothing
  // lost before either.
  static bool came_after_another(const member_place& member, const saved_buffer& record, std::uint64_t earlier_order);
  // Tables alone, beside stuffing, whose bytes its member had before as `earlier_order` and which went out, whose
  // counters go on from their last copies that went out as those of a copy from a round of them before would by chance.
  static bool tables_again_right_after_their_last(const output_view& output, const member_place& member,
                                                  const saved_buffer& record, std::uint64_t earlier_order);

 private:
  static bool follows_exact_place(const member_place& member, const saved_buffer& record);
  bool sent_within_a_loop(const output_view& output, std::int64_t sent_ms) const {
    return output.last_placed_sent_ms - sent_ms < 2 * latency_ms_ + shortest_loop_beyond_latency_ms;
  }
  bool previous_came_once(const output_view& output, const member_place& member, const saved_buffer& record) const;
  bool had_lately(const member_place& member, std::uint64_t order, std::uint64_t fingerprint, std::int64_t at_ms) const;
  const arrival_note* copy_lately(const member_place& member, std::uint64_t order, std::uint64_t fingerprint,
                                  std::int64_t at_ms) const;
  static bool took_last_sent_out_of_place(const output_view& output, const member_place& member,
                                          const saved_buffer& record);
  static bool broken_by_new(const member_place& member, const saved_buffer& record);
  static bool breaks_before_what_follows(const output_view& output, const saved_buffer& record);
  bool came_round_since(const member_place& member, const saved_buffer& record, std::uint64_t fingerprint) const;
  ULVO_RARELY_RUN bool twins_of_an_earlier_copy(const member_place& member, const saved_buffer& record,
                                                std::uint64_t fingerprint) const;
  bool came_before_its_place(const member_place& member, const saved_buffer& record, const sighting& own) const;
  bool came_round_after_its_place(const member_place& member, const saved_buffer& record,
                                  std::uint64_t fingerprint) const;
  bool another_went_on_otherwise(const output_view& output, const member_place& member, const saved_buffer& record,
                                 std::uint64_t fingerprint, bool next_came_once) const;
  ULVO_RARELY_RUN static bool went_on_after_own_copy(const member_place& other,
                                                     boost::circular_buffer<arrival_note>::const_iterator next,
                                                     std::uint64_t fingerprint);
  ULVO_RARELY_RUN static bool followed_by_new(const member_place& other,
                                              boost::circular_buffer<arrival_note>::const_iterator next);
  ULVO_RARELY_RUN static bool followed_by_new_where_noted(const member_place& member, const saved_buffer& record);
  static std::uint64_t copy_of_the_place_then(const member_place& other, const sighting& copy, std::int64_t then_ms,
                                              std::int64_t about_then_ms, bool came_round_since);
  bool another_told_a_place_there(const output_view& output, const member_place& member,
                                  const saved_buffer& record) const;
  static const recent_output::sent_datagram* sent_in_a_row_before(const output_view& output, const member_place& member,
                                                                  const saved_buffer& record, std::uint64_t after_place,
                                                                  bool& by_sender);
  ULVO_RARELY_RUN static bool another_had_other_before_its_next(const output_view& output, const member_place& member,
                                                                const saved_buffer& record, std::uint64_t fingerprint);
  ULVO_RARELY_RUN static bool another_had_other_before_it(const output_view& output, const member_place& member,
                                                          const saved_buffer& record, std::uint64_t fingerprint,
                                                          std::uint64_t earlier_order);
  static bool lost_up_to_beyond_last_sent(const output_view& output, const member_place& member,
                                          const saved_buffer& record);
  bool both_had_once(const output_view& output, const member_place& member, const member_place& sender,
                     const saved_buffer& record, const arrival_note& note) const;

  const std::int64_t latency_ms_;
};

}  // namespace ulvo
