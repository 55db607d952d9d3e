// What the output's last check knows of each member and of what went out, as the guard keeps it and the rules that it
// asks read it. The guard alone changes it. Used on the group's thread only, but for the logs, whose members write
// them.
#pragma once

#include <algorithm>
#include <boost/circular_buffer.hpp>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "failover/group/datagram_sightings.h"
#include "failover/group/losses_since_place.h"
#include "failover/group/recent_output.h"
#include "failover/group/sent_tables.h"
#include "failover/packets/arrival_log.h"
#include "failover/packets/datagrams.h"
#include "failover/packets/member_rate.h"
#include "failover/packets/stream_position.h"
#include "foundation/buffer/buffer_ptr.h"

namespace ulvo {

// Where the guard's sightings keep what went out; each member has a place of its own beside it.
inline constexpr std::size_t output_sightings_place = 0;
// A loop that the group tells by the jump of its clock takes twice the latency and this long at least.
inline constexpr std::int64_t shortest_loop_beyond_latency_ms = 1000;
// The output has gone on by this many datagrams more than a member delivered since its known place: far more than
// the few by which that place may be guessed.
inline constexpr std::uint64_t far_behind_output = 32;
// A member delivered one datagram just before another where at most this many of its datagrams lie between them.
inline constexpr std::uint64_t just_before = 16;
// The lateness that a level measures for a member may fall short of the member's own by this much, so that the
// member's copies look newer by as much as what went out at about the same time.
inline constexpr std::int64_t lateness_shortfall_ms = 2;

struct member_place {
  struct match {
    std::uint64_t arrival_rank = 0;
    std::uint64_t output_rank = 0;

    // Whether the arrival and the output position so ranked come right after this match in both orders.
    bool follows(std::uint64_t next_arrival_rank, std::uint64_t next_output_rank) const {
      return arrival_rank + 1 == next_arrival_rank && output_rank + 1 == next_output_rank;
    }
  };

  const std::string* source = nullptr;
  std::shared_ptr<arrival_log> log;
  std::size_t place = 0;  // Where the sightings keep what it delivered.
  // The highest of its arrival orders known to lie at or before what was sent, and the position in the output
  // that it was matched with.
  std::uint64_t sent_through = 0;
  std::uint64_t matched_output = 0;
  // The last of the stuffing that it delivered right after that, which went out unread and tells no place: nothing
  // of its own lies between its known place and its next after the stuffing. Stale once sent_through passes it.
  std::uint64_t stuffing_through = 0;
  std::uint64_t matched_rank = 0;  // Of the datagrams that went out and tell a place.
  std::int64_t matched_sent_ms = 0;
  // Its copy at its known place came after that went out, by so much.
  bool placed_late = false;
  std::int64_t late_by_ms = 0;
  // The latest of its arrivals whose bytes went out after its known place, whether they came before or after.
  match last_match;
  // Of the datagrams that tell a place: the rank and arrival order of its copy of the last that went out, where it
  // delivered those bytes once in its window and they went out once; else 0.
  std::uint64_t last_sent_copy_rank = 0;
  std::uint64_t last_sent_copy_order = 0;
  // Of the datagrams that tell a place: how many it delivered, and which of them was the last placed.
  // Its notes of the latest window, oldest first; and for each of their orders, by its place in a window's room,
  // whether it had delivered those bytes before in the window.
  std::shared_ptr<boost::circular_buffer<arrival_note>> notes;
  // A byte each, not a bit: it is written for every arrival and read for nearly every datagram sent.
  std::vector<std::uint8_t> had_before;
  std::uint64_t arrivals_ranked = 0;
  std::uint64_t placed_rank = 0;
  std::int64_t placed_arrival_ms = 0;
  // The marks of what went out at its known place, when that came, and in which run of the output's clock.
  packet_marks placed_marks;
  std::int64_t placed_marks_arrival_ms = 0;
  std::uint64_t placed_run = 0;
  // The size of that datagram, which tells whether the PCR of its content mark came in it (see
  // chain_rules::came_before_last_by_its_clock).
  std::size_t placed_size = 0;
  // Where its known place is the very datagram that went out at matched_output, its own or its copy of bytes that
  // came once: when it had that, and how many went out since that lie after it in the stream, as they came each
  // after the exact place of its member, and that at or after this one's. None once one went out that may not.
  std::optional<std::int64_t> exact_place_arrival_ms;
  std::optional<std::uint64_t> sent_after_exact_place;
  // Its copies of what went out came long after, as after its thread starved (see unproven_while_far_behind), and
  // when that was last seen.
  bool far_behind = false;
  std::int64_t far_behind_seen_ms = 0;
  // The arrival order of its latest datagram that was dropped as one that it handed over again.
  std::uint64_t replayed_order = 0;
  // Over a loop, the arrival order of its latest copy of the round that goes out, of bytes that it had a round before
  // too, later in its order (see copy_rules::before_its_round_on); 0 while none.
  std::uint64_t round_on_from = 0;
  // When it handed over that copy, with what it drops before it, and that copy's marks (see
  // copy_rules::before_its_round_on).
  std::int64_t round_on_handed_ms = 0;
  packet_marks round_on_marks;
  // Where the output went on from its datagram to another member's of a round of a loop on (see round_passed_over.h):
  // the arrival order of that datagram, and of its own copy of those bytes a round on. What it delivered after the one,
  // up to the other, is of the round that the output passed over. 0 while none.
  std::uint64_t passed_round_after = 0;
  std::uint64_t passed_round_through = 0;
  // The arrival order of its latest datagram that dropped as one that its own clock put before the last placed
  // datagram sent (see chain_rules::came_before_last_by_its_clock), and the fingerprint of that one: what it delivered
  // next, losing nothing, lies there too, unless those bytes came among it.
  std::uint64_t before_last_from = 0;
  std::uint64_t before_last_fingerprint = 0;
  // The arrival order of its latest datagram that dropped as one that lies before the last sent, not a copy of it
  // (see chain_rules::follows_one_behind_sent), and the datagram that had gone out last then: what it delivered right
  // after, losing nothing and going on by the continuity counters, lies at or before that one.
  std::uint64_t behind_sent_from = 0;
  buffer_ptr behind_sent_last;
  // How many datagrams had gone out when that one dropped.
  std::uint64_t behind_sent_output = 0;
  // The latest datagram of that chain that dropped, and whether stuffing came after that one.
  buffer_ptr behind_sent_before;
  bool behind_sent_over_stuffing = false;
  // The output went on from its datagram at passed_round_after to another member's a round on, but it had lost its
  // own copy of those bytes a round on, which ends that round: the round ends at its later copy of what goes out
  // next (see round_passed_over::end_at_later_copy). Beside the flag above, in room that the rate below leaves.
  bool passed_round_awaits_copy = false;
  // The stream's rate as the latest of its datagrams that told one, of those that the rules weighed, had it: right
  // after a jump back of the clock, as where a loop starts again, its datagrams tell none for a while.
  member_rate::packed rate_told{};
  // Its latest copy of filler data sent that a level let go of as such, after its known place: its arrival order, and
  // the position in the output of the datagram that it copies; 0 while none. Filler tells no place by its bytes, but
  // that level knew which datagram sent it copied. Stale once sent_through passes it.
  std::uint64_t released_copy_order = 0;
  std::uint64_t released_copy_output = 0;
  // The same of its latest such copy that the level let go of by its very marks, those of the last one sent, where
  // it had delivered exactly as many since its known place as went out up to that one, and lost nothing between.
  // Only the weighing of its first datagram past a loss of its own counts from there (see
  // copy_rules::room_past_own_loss). Stale once sent_through passes it.
  std::uint64_t marked_copy_order = 0;
  std::uint64_t marked_copy_output = 0;
  // When that copy came to it: its clock counts from there too (see copy_rules::came_after).
  std::int64_t marked_copy_arrival_ms = 0;
  // Whether it lost something past its known place, as far as its notes were read for that (see
  // copy_rules::lost_past_known_place); only a memo of what its notes tell, so asking changes nothing else.
  mutable losses_since_place losses_past_place;

  // Where its count of what it delivered starts for a record: its released copy, where that lies after its known place
  // and before the record, else its known place.
  struct count_start {
    std::uint64_t order = 0;
    std::uint64_t output = 0;
    bool from_released_copy = false;
  };
  count_start counted_from(std::uint64_t record_order) const {
    if (released_copy_order > sent_through && record_order > released_copy_order)
      return {.order = released_copy_order, .output = released_copy_output, .from_released_copy = true};
    return {.order = sent_through, .output = matched_output};
  }

  // The same, from its copy that the level let go of by its marks.
  count_start counted_from_marked_copy(std::uint64_t record_order) const {
    if (marked_copy_order > sent_through && record_order > marked_copy_order)
      return {.order = marked_copy_order, .output = marked_copy_output, .from_released_copy = true};
    return {.order = sent_through, .output = matched_output};
  }

  // As arrival_log::table_copy_out_of_time tells.
  bool out_of_table_time(std::uint64_t order) const { return log && log->table_copy_out_of_time(order); }

  // Its latest note before that arrival order: of the latest datagram before it that told a place; null where its
  // notes hold none.
  const arrival_note* note_before(std::uint64_t order) const {
    if (!notes) return nullptr;
    const auto after = std::ranges::lower_bound(*notes, order, {}, &arrival_note::order);
    return after != notes->begin() ? &*std::prev(after) : nullptr;
  }
};

// When the datagram that went out at `position` reached the fastest member, as a ring of `reached_ms` remembers it for
// the latest of the `sent_count` sent; 0 where it is no longer remembered or nothing told.
inline std::int64_t reached_fastest_at(std::span<const std::int64_t> reached_ms, std::uint64_t sent_count,
                                       std::uint64_t position) {
  if (position == 0 || position > sent_count || sent_count - position >= reached_ms.size()) return 0;
  return reached_ms[static_cast<std::size_t>(position % reached_ms.size())];
}

// What the guard reads of a record once, for the rules that ask it more than once.
struct record_reading {
  member_place* member = nullptr;
  std::uint64_t glance = 0;  // glance_at its datagram.
  bool placing = false;      // Whether the datagram tells a place.
  // The first method that classified both it and the last sent; none where nothing was sent.
  std::optional<classification_method> method_with_last;
};

// What went out, as the rules read it from the guard's own fields. Made for a datagram that the guard's short path
// does not pass, and good only while the guard is not changed.
struct output_view {
  std::span<const member_place> members;
  datagram_sightings& sightings;  // Only looked in.
  const recent_output& recent;
  const sent_tables& tables;
  const stream_position* last = nullptr;  // Where the last placed datagram sent left the output; null before any.
  // As the guard's fields of those names tell (see output_guard.h).
  const std::string* last_sent_source = nullptr;
  std::uint64_t last_sent_order = 0;
  // The last sent went on from its member's datagram sent before it: nothing of the member's lay between the two but
  // stuffing, which went out unread.
  bool last_sent_goes_on_from_own = false;
  std::uint64_t last_sent_after_loss = 0;
  std::int64_t last_sent_lateness_ms = 0;
  std::int64_t last_sent_reached_ms = 0;
  // When it reached the fastest member at the earliest, where its member handed it over late (see output_guard.h).
  std::int64_t last_sent_came_no_sooner_ms = 0;
  std::uint64_t sent_count = 0;
  std::int64_t last_placed_sent_ms = 0;
  std::uint64_t jump_back_at = 0;
  std::uint64_t output_run = 0;
  // When each of the latest sent reached the fastest member (see reached_fastest_at), and the shortest round of a
  // loop that went out, 0 while none is known.
  std::span<const std::int64_t> reached_fastest_ms;
  std::int64_t shortest_round_ms = 0;

  const member_place* member_of(const std::string* source) const {
    for (const member_place& member : members) {
      if (member.source == source) return &member;
    }
    return nullptr;
  }

  // The arrival order, at the member that sent the last datagram, of the one that went out `back` datagrams before it
  // (below recent.size()): its own, or its copy of bytes that tell a place, which came to it once in its window and
  // went out once, or its copy of filler data that a level let go of as the copy of that one. 0 where none tells.
  std::uint64_t last_senders_order_of(std::size_t back) const {
    if (recent.before_last(back).source == last_sent_source) return recent.before_last(back).order;
    const member_place* sender = member_of(last_sent_source);
    return sender != nullptr ? order_at(*sender, back) : 0;
  }

  // The same at any member.
  std::uint64_t order_at(const member_place& member, std::size_t back) const {
    const recent_output::sent_datagram& sent = recent.before_last(back);
    if (sent.source == member.source) return sent.order;
    if (!sent.tells_place) return member.released_copy_output == sent_count - back ? member.released_copy_order : 0;
    const datagram_sightings::sightings_of seen = sightings.look(sent.fingerprint);
    const sighting* copy = seen.find(member.place);
    const sighting* out = seen.find(output_sightings_place);
    if (copy == nullptr || copy->previous != 0 || out == nullptr || out->previous != 0) return 0;
    return copy->latest;
  }
};

// The first method that classified both, as marks_earlier decides.
inline std::optional<classification_method> common_method(const packet_marks& a, const packet_marks& b) {
  for (const classification_method method : classifying_methods) {
    if (a.is_classified_by(method) && b.is_classified_by(method)) return method;
  }
  return std::nullopt;
}

}  // namespace ulvo
