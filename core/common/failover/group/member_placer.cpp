#include "failover/group/member_placer.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "failover/group/copy_rules.h"
#include "failover/group/round_passed_over.h"

namespace ulvo {
namespace {

// What goes out came this much more than the latency before: the group's thread got no turn for a while.
constexpr std::int64_t starved_output_ms = 500;

}  // namespace

ULVO_HOT void member_placer::take_arrivals(std::span<member_place> members, datagram_sightings& sightings,
                                           const output_count& output, std::int64_t now) {
  for (member_place& member : members) {
    if (member.log)
      member.log->take_all([&](const arrival_note& arrived) { take_arrival(member, sightings, arrived, output, now); });
  }
}

// The member delivers bytes that went out after its known place and have not come from it since: a copy of what was
// sent, late. A member that comes back after a silence delivers what is new, which may have the bytes of what went
// out meanwhile, as tables and loops do; so the copy must come right after the member's known place and go with
// what went out right after it, or follow, as the next of the member's datagrams, the copy of the datagram that went
// out before it.
// A copy that follows so places nothing where its order and its time put it a round of a loop on (see
// came_a_round_on): after the group starved, a member hands over the next round of what went out in a run as well.
// Or, where the member fell far behind, so that its copy comes long after the datagram went out, the bytes came once
// in its window and went out once in the output's, and it is the very next that the member delivered after its known
// place, while the output had gone on by a burst more, as after a burst that the member lost: the group may take that
// one from its queue in the pass that reads its note, before the member has delivered the next one that would show
// the run.
ULVO_HOT inline void member_placer::take_arrival(member_place& member, datagram_sightings& sightings,
                                                 const arrival_note& arrived, const output_count& output,
                                                 std::int64_t now) {
  datagram_sightings::sightings_of seen = sightings.open(arrived.fingerprint);
  const sighting& own = seen.add(member.place, arrived.order, ++member.arrivals_ranked, arrived.arrival_ms);
  if (member.notes) {
    member.notes->push_back(arrived);
    member.had_before[arrived.order % member.had_before.size()] = own.previous != 0 ? 1 : 0;
  }
  if (seen.holds(output_place)) [[unlikely]]
    take_arrival_sent_before(member, own, seen, arrived.arrival_ms, output, now);
}

void member_placer::take_arrival_sent_before(member_place& member, const sighting& own,
                                             const datagram_sightings::sightings_of& seen, std::int64_t arrival_ms,
                                             const output_count& output, std::int64_t now) {
  const sighting& sent = *seen.find(output_place);
  // Its member had them before they went out, by its pace, and handed them over seconds after: it held them. Bytes
  // that came once in its window and went out once, for tables and the content of a loop come round to the same.
  if (own.previous == 0 && sent.previous == 0 && arrival_ms <= sent.latest_ms &&
      now - sent.latest_ms > latency_ms_ + starved_output_ms) {
    member.far_behind = true;
    member.far_behind_seen_ms = now;
  }
  if (own.previous > member.sent_through || sent.previous > member.matched_output) return;
  if (sent.latest > member.matched_output) {
    place_by_late_copy(member, own, sent, output, now);
    return;
  }
  // Bytes that went out at or before its matched position, which it had at or before its known place too, and has
  // again: a round of a loop later, as nearly always, unless it came too soon after those reached the fastest member.
  if (own.previous != 0 && own.latest > member.sent_through && came_in_the_round_sent(own, sent, output))
    place_a_round_on(member, own, sent, output);
}

// A round of the loop later, its copy would have come a round after those bytes reached the fastest member, or nearly;
// and no copy of the same round comes before them, but for a path's delay.
inline bool member_placer::came_in_the_round_sent(const sighting& copy, const sighting& sent,
                                                  const output_count& output) const {
  if (output.shortest_round_ms == 0) return false;
  const std::int64_t reached_ms = reached_fastest_ms(sent.latest, output.sent_count);
  const std::int64_t after_ms = copy.latest_ms - reached_ms;
  return reached_ms != 0 && after_ms < half_a_round_ms(output) && after_ms > -about_then_ms();
}

// Its copy of bytes that went out came too soon after those reached the fastest member to be of a later round of a
// loop, while its earlier copy of them lies at or before its known place: that place was matched a round behind, as
// where the group's thread starved and the output skipped a round, and the member's own thread starved too, so that
// what it held of the round before looked like copies of the new one. The bytes must come round no sooner than a
// loop does, in what went out, and such copies must come in a run of its order and the output's: a datagram that it
// handed over again comes alone. And its copy at its known place must not have come in the round that went out there:
// the copy's bytes may have reached the fastest member late, as after that one stalled, and a place in that round
// puts the copy a round on. Then it has sent through this copy.
void member_placer::place_a_round_on(member_place& member, const sighting& own, const sighting& sent,
                                     const output_count& output) {
  const std::int64_t round_before_ms = reached_fastest_ms(sent.previous, output.sent_count);
  if (round_before_ms == 0 ||
      reached_fastest_ms(sent.latest, output.sent_count) - round_before_ms < half_a_round_ms(output))
    return;
  const bool in_a_run = member.last_match.follows(own.latest_rank, sent.latest_rank);
  member.last_match = {.arrival_rank = own.latest_rank, .output_rank = sent.latest_rank};
  if (!in_a_run || placed_in_the_round_sent(member, output)) return;
  place(member, own, sent.latest, sent.latest_rank, sent.latest_ms);
  member.placed_late = true;
  member.late_by_ms = own.latest_ms - sent.latest_ms;
}

// Its copy at its known place came about when what went out there reached the fastest member, as a copy of one place
// does: that place was matched in the round that went out, not a round behind, and what it delivers after it lies
// after it in the stream. A copy of bytes that went out before that place is then of a later round of the loop, though
// those bytes reached the fastest member late enough to look like this one's, as after a stall of the fastest member.
bool member_placer::placed_in_the_round_sent(const member_place& member, const output_count& output) const {
  const std::int64_t reached_ms = reached_fastest_ms(member.matched_output, output.sent_count);
  const std::int64_t after_ms = member.placed_arrival_ms - reached_ms;
  return reached_ms != 0 && after_ms < half_a_round_ms(output) && after_ms > -about_then_ms();
}

void member_placer::place_by_late_copy(member_place& member, const sighting& own, const sighting& sent,
                                       const output_count& output, std::int64_t now) {
  constexpr std::uint64_t nearby = 3;
  // Where it lost no more than a few since, its copies are placed otherwise, and with every path losing at random
  // the first after a loss is often no copy of what went out at all.
  constexpr std::uint64_t lost_burst = 8;
  // A member with no known place yet, whose copy came as long after those bytes went out as a loop that the group
  // tells takes at least, may have joined a round of it later: all of a loop comes round, in runs and once in a window
  // alike, and those bytes reached the fastest member before they went out.
  if (member.matched_output == 0 && own.latest_ms - sent.latest_ms >= 2 * latency_ms_ + shortest_loop_beyond_latency_ms)
    return;
  const bool in_a_run = member.last_match.follows(own.latest_rank, sent.latest_rank);
  member.last_match = {.arrival_rank = own.latest_rank, .output_rank = sent.latest_rank};
  const bool next_in_its_order = own.latest_rank <= member.placed_rank + nearby;
  const bool next_to_known_place = sent.latest_rank <= member.matched_rank + nearby && next_in_its_order;
  const bool once_long_after = own.latest_rank == member.placed_rank + 1 && own.previous == 0 && sent.previous == 0 &&
                               sent.latest_rank > member.matched_rank + lost_burst &&
                               now - sent.latest_ms > latency_ms_ + starved_output_ms;
  if ((next_to_known_place || (in_a_run && !came_a_round_on(member, own, sent.latest, output)) || once_long_after) &&
      !places_too_far(member, own, sent.latest) && !late_by_a_round(member, own, sent, output)) {
    place(member, own, sent.latest, sent.latest_rank, sent.latest_ms);
    member.placed_late = true;
    member.late_by_ms = own.latest_ms - sent.latest_ms;
  }
}

// A member whose own datagram went out at its known place, after it had come, was ahead of the output there; so was
// one placed by its copy of what went out there, where that copy came before it went out and within a path's delay
// of the fastest member's, which makes it a copy of the same round of a loop. Where it lost something past that
// place, as over a silence, and then hands over bytes that come round, which went out after that place, more than
// half a round of a loop after they reached the fastest member, they are of a later round: to be that datagram,
// late, it would have fallen behind the fastest member by half a round since a place where it was early. Its known
// place stays, or what it delivered of the round between would all lie before it. Without a loss, what it hands over
// goes on from that place, as a backlog does after its thread stalled.
bool member_placer::late_by_a_round(const member_place& member, const sighting& own, const sighting& sent,
                                    const output_count& output) const {
  if (output.shortest_round_ms == 0 || member.placed_arrival_ms >= member.matched_sent_ms ||
      (!member.exact_place_arrival_ms && !placed_about_when_it_reached_fastest(member, output)))
    return false;
  const std::int64_t reached_ms = reached_fastest_ms(sent.latest, output.sent_count);
  return reached_ms != 0 && own.latest_ms - reached_ms > half_a_round_ms(output) &&
         copy_rules::recurs_past_own_loss(member, own, sent);
}

inline bool member_placer::placed_about_when_it_reached_fastest(const member_place& member,
                                                                const output_count& output) const {
  const std::int64_t reached_ms = reached_fastest_ms(member.matched_output, output.sent_count);
  return reached_ms != 0 && std::abs(member.placed_arrival_ms - reached_ms) <= about_then_ms();
}

// What went out is a part of the stream, and so is what a member delivered since a loss of its own: between two of its
// datagrams, no more went out than it delivered. A copy that would place it further on matches bytes that came round
// again, as where it fell behind a loop by about its length.
// The counts, which nearly always answer, come before the member's log.
inline bool member_placer::places_too_far(const member_place& member, const sighting& arrival,
                                          std::uint64_t output_position) {
  if (member.matched_output == 0 || arrival.latest <= member.sent_through || output_position <= member.matched_output ||
      output_position - member.matched_output <= arrival.latest - member.sent_through) [[likely]]
    return false;
  return member.log && member.log->last_after_loss() <= member.sent_through;
}

// Its known place pairs its order with where that copy went out, though an earlier copy, matched a round of a loop
// behind, went with a later position: what it delivers next follows this copy, not that position.
ULVO_HOT void member_placer::place(member_place& member, const sighting& arrival, std::uint64_t output_position,
                                   std::uint64_t output_rank, std::int64_t sent_ms) {
  if (arrival.latest <= member.sent_through) return;
  member.sent_through = arrival.latest;
  member.exact_place_arrival_ms.reset();
  member.sent_after_exact_place.reset();
  member.placed_rank = std::max(member.placed_rank, arrival.latest_rank);
  member.placed_arrival_ms = arrival.latest_ms;
  member.matched_output = output_position;
  if (output_rank > member.matched_rank) {
    member.matched_rank = output_rank;
    member.matched_sent_ms = sent_ms;
  }
}

inline void member_placer::note_marks(member_place& member, const saved_buffer& record, std::int64_t arrival_ms,
                                      std::uint64_t output_run) {
  if (!record.is_placed()) return;
  member.placed_marks = record.marks;
  member.placed_marks_arrival_ms = arrival_ms;
  member.placed_run = output_run;
  member.placed_size = record.raw_data.size();
}

// The member that delivered it has now sent through it. Another member that delivered the same bytes once after its
// own known place, and right after it, has sent through its copy: after a loss a member goes on with what it
// receives next, but a member that was far ahead of what went out may hold bytes that come again, as tables do.
ULVO_HOT void member_placer::note_sent(std::span<member_place> members, member_place* from,
                                       datagram_sightings& sightings, const saved_buffer& record, bool placing,
                                       std::uint64_t fingerprint, const output_count& output, std::int64_t now) {
  constexpr std::uint64_t nearby = 3;
  constexpr std::int64_t path_jitter_ms = 50;
  const std::uint64_t position = output.sent_count;
  const std::uint64_t rank = placing ? ++sent_ranked_ : sent_ranked_;
  std::optional<datagram_sightings::sightings_of> seen;
  if (placing) {
    seen = sightings.open(fingerprint);
    seen->find_all();
  }
  if (from != nullptr && record.is_placed()) from->far_behind = false;
  // It lies after the exact place of its member, and so after that of each member placed at or before that one.
  const bool after_exact_place =
      from != nullptr && from->sent_after_exact_place && record.arrival_order > from->sent_through;
  for (member_place& member : members) {
    if (&member == from || !member.sent_after_exact_place) continue;
    if (after_exact_place && from->matched_output >= member.matched_output) {
      ++*member.sent_after_exact_place;
    } else {
      member.sent_after_exact_place.reset();
    }
  }
  if (from != nullptr && record.arrival_order > from->sent_through) {
    const sighting* own = placing ? seen->found(from->place) : nullptr;
    from->sent_through = record.arrival_order;
    if (own != nullptr && own->latest == record.arrival_order) {
      from->placed_rank = std::max(from->placed_rank, own->latest_rank);
      from->placed_arrival_ms = own->latest_ms;
    }
    // Bytes that its member delivered once, and that went out once before in this run of the output's clock, are
    // that datagram: its member came too late with it, and no later check knew. Its place is where they went out
    // first, not here, or the member's later copies would all lie after it. Unless no mark places it and its member
    // was placed past where they went out: its order is the stream's, so they came round again, as a unit of filler
    // that recurs a second on, which it lost the first time, or in a loop whose start went out without a mark, which
    // the output's clock did not see go back, where that member had lost the round before.
    const sighting* before = placing ? seen->found(output_place) : nullptr;
    if (before == nullptr || !placed_where_sent_before(*from, record, own, *before, output.jump_back_at)) [[likely]] {
      from->matched_output = position;
      from->exact_place_arrival_ms = record.report_time;
      from->sent_after_exact_place = 0;
      from->matched_rank = rank;
      from->matched_sent_ms = now;
    }
    from->placed_late = false;
    note_marks(*from, record, record.report_time, output.output_run);
  }
  if (!placing) return;
  const sighting& out = seen->add(output_place, position, rank, now);
  reached_fastest_ms_[static_cast<std::size_t>(position % reached_fastest_ms_.size())] =
      record.report_time != 0 ? record.arrival_at_fastest_ms() : 0;
  // The group's thread starved, so what goes out now came long ago, and the members went on receiving meanwhile: one
  // that was behind may hold a copy far past its known place, as may one whose own thread starved too.
  const bool output_late = now - record.report_time > latency_ms_ + starved_output_ms;
  for (member_place& member : members) {
    const sighting* copy = seen->found(member.place);
    const bool copy_once = copy != nullptr && copy->previous == 0 && out.previous == 0;
    member.last_sent_copy_rank = copy_once ? copy->latest_rank : 0;
    member.last_sent_copy_order = copy_once ? copy->latest : 0;
    if (&member == from) continue;
    if (copy == nullptr || copy->latest <= member.sent_through) continue;
    // The member had these bytes more than once since its known place, a round of a loop apart, and its order cannot
    // tell which of its copies went out. Their times can: a copy of one place comes about when the one that went out
    // came, one of another round a round apart. As where the group's thread starved and the output skipped what had
    // grown too old, a round and more, so that the member's known place lies rounds behind: left there, it would let
    // through what it delivered of a round that nobody sent, after the new one. Copies that come round sooner, as
    // filler and what a member hands over again, tell nothing so.
    if (copy->previous > member.sent_through) {
      if (member.passed_round_awaits_copy) [[unlikely]]
        round_passed_over::end_at_later_copy(member, *copy, record, output.shortest_round_ms);
      place_by_round(member, *copy, record, position, rank, output.output_run, now);
      continue;
    }
    const bool in_a_run = member.last_match.follows(copy->latest_rank, rank);
    member.last_match = {.arrival_rank = copy->latest_rank, .output_rank = rank};
    // Or the member went on at once with what went out next, passing by what it had and nobody sent: then its copy
    // came no later after its known place than twice the time that the output took, as where its delay grows fast;
    // but not past a loss of its own with bytes that came round (see copy_rules::recurs_past_own_loss).
    // Asked only where its order alone does not place the copy, as it mostly does.
    const auto next_for_both = [&] {
      return rank <= member.matched_rank + nearby &&
             copy->latest_ms - member.placed_arrival_ms <= 2 * (now - member.matched_sent_ms) + path_jitter_ms &&
             !copy_rules::recurs_past_own_loss(member, *copy, out);
    };
    // Or its copy follows, in its order and in the output's alike, the last copy that it held of what went out: as
    // where it delivers copies of what went out, but before they went out. A member that fell far behind holds a run
    // of them, and nobody may send what it holds before; tables and loops recur, and tell no place.
    // Not while the output is late where its order and its time put the copy a round of a loop on: the member went
    // on receiving meanwhile, and the next round follows in both orders as well as the one that went out.
    // Or, while the output is late, the bytes came once in its window and went out once in the output's: nothing
    // that recurs tells a place, nor bytes that came again a round of the content on where it lost their first copy.
    // A member with no known place yet has no next datagrams to speak of: it joined while the output lay a latency
    // behind, and its first ones may hold bytes that come round, as a table's do, which went out long before its own.
    // Nor does its next past a loss of its own where those bytes came round, in its window and in the output, as a
    // table's do within a round of a loop: the member went on from further in the stream, and its copy may be of a
    // later datagram than the one that went out.
    const bool next_after_place = member.matched_output != 0 && copy->latest_rank <= member.placed_rank + nearby &&
                                  !copy_rules::recurs_past_own_loss(member, *copy, out);
    if ((next_after_place ||
         ((in_a_run || next_for_both()) && !of_a_round_on(member, *copy, record, output) &&
          !(output_late && came_a_round_on(member, *copy, position, output))) ||
         (output_late && copy_once && !later_round_of_bytes(member, *copy, record, position))) &&
        !places_too_far(member, *copy, position)) {
      place(member, *copy, position, rank, now);
      if (copy_once && member.sent_through == copy->latest) {
        member.exact_place_arrival_ms = copy->latest_ms;
        member.sent_after_exact_place = 0;
      }
      member.placed_late = false;
      if (copy->latest_ms > member.far_behind_seen_ms) member.far_behind = false;
      note_marks(member, record, copy->latest_ms, output.output_run);
    }
  }
}

// A member delivers in the stream's order, and its copies come about as late after the fastest member's as its copies
// before them did, but for a path's delay: where it delivered more since its known place than went out since, and its
// copy came later after the fastest member's, by more than that, than its copy at that place did, the copy is of bytes
// that the content carries again further on, as filler does, and it lost the copy of this round.
bool member_placer::later_round_of_bytes(const member_place& member, const sighting& copy, const saved_buffer& record,
                                         std::uint64_t position) const {
  if (member.matched_output == 0 || position <= member.matched_output ||
      copy.latest - member.sent_through <= position - member.matched_output || record.report_time == 0)
    return false;
  // Where what went out there told no place, the latest of the few before it that did stands for it: it reached the
  // fastest member no later, which makes the member's lateness at its place seem greater, not less.
  constexpr std::uint64_t looked_back = 32;
  std::int64_t place_reached_ms = 0;
  for (std::uint64_t back = 0; place_reached_ms == 0 && back < looked_back && back < member.matched_output; ++back)
    place_reached_ms = reached_fastest_ms(member.matched_output - back, position);
  if (place_reached_ms == 0) return false;
  const std::int64_t late_at_place_ms = member.placed_arrival_ms - place_reached_ms;
  return copy.latest_ms - record.arrival_at_fastest_ms() > late_at_place_ms + about_then_ms();
}

// A member delivers in the stream's order: where it delivered more since its known place than went out since, it has
// gone on past what goes out, and a copy that came half a round of a loop or more after those bytes reached the
// fastest member is of a later round. A copy of the same place comes within a path's delay of them. Where the one that
// went out was handed over late, its time is that hand-over, which only brings the two nearer.
bool member_placer::came_a_round_on(const member_place& member, const sighting& copy, std::uint64_t position,
                                    const output_count& output) const {
  if (output.shortest_round_ms == 0 || member.matched_output == 0 || position <= member.matched_output ||
      copy.latest <= member.sent_through || copy.latest - member.sent_through <= position - member.matched_output)
    return false;
  const std::int64_t reached_ms = reached_fastest_ms(position, output.sent_count);
  return reached_ms != 0 && copy.latest_ms - reached_ms > half_a_round_ms(output);
}

// Filler data recurs byte for byte and places no member by its bytes, but the level that let the member's copy go
// mostly knew which datagram sent it copied. A member delivers in the stream's order, so where it delivered more
// between its known place and the copy than went out between the two, the copy is the next round of those bytes, as
// where the member lost the one that went out and the level took its next filler of the same bytes for it; and where
// it lost nothing between, no fewer went out than it delivered. The copy counts only where it lies after its known
// place in both orders. It does not move that place: the rules that weigh what a member delivers right after its
// place by its own clock read the marks there, which filler does not have.
void member_placer::note_released_copy(member_place& member, const released_datagram& copy, std::uint64_t position) {
  if (copy.arrival_order <= std::max(member.sent_through, member.released_copy_order) ||
      position <= member.matched_output)
    return;
  if (member.matched_output != 0) {
    const std::uint64_t delivered = copy.arrival_order - member.sent_through;
    const std::uint64_t sent = position - member.matched_output;
    if (delivered > sent || (copy.last_after_loss <= member.sent_through && sent > delivered)) return;
  }
  member.released_copy_order = copy.arrival_order;
  member.released_copy_output = position;
}

// A member's copy that its marks placed at the last one sent counts only where its order says the same: it lost nothing
// since its known place, and delivered as many since as went out up to that one. Marks that a member counted on past
// a loss of its own may match those of a datagram further on.
void member_placer::note_marked_copy(member_place& member, const released_datagram& copy, std::uint64_t position) {
  if (member.matched_output == 0 || copy.arrival_order <= std::max(member.sent_through, member.marked_copy_order) ||
      position <= member.matched_output || copy.last_after_loss > member.sent_through ||
      copy.arrival_order - member.sent_through != position - member.matched_output)
    return;
  member.marked_copy_order = copy.arrival_order;
  member.marked_copy_output = position;
  member.marked_copy_arrival_ms = copy.arrival_ms;
}

// Out of line, for a member's own datagram has mostly not gone out before.
bool member_placer::placed_where_sent_before(member_place& member, const saved_buffer& record, const sighting* own,
                                             const sighting& sent, std::uint64_t jump_back_at) {
  if (own == nullptr || own->latest != record.arrival_order || own->previous != 0 || sent.previous != 0 ||
      sent.latest < jump_back_at || (!record.is_placed() && sent.latest <= member.matched_output))
    return false;
  member.matched_output = std::max(member.matched_output, sent.latest);
  member.exact_place_arrival_ms.reset();
  member.sent_after_exact_place.reset();
  if (sent.latest_rank > member.matched_rank) {
    member.matched_rank = sent.latest_rank;
    member.matched_sent_ms = sent.latest_ms;
  }
  return true;
}

// Of a member that had the bytes that went out more than once since its known place: where its copies came a round
// of a loop apart, the one that came about when the one that went out did is of its place.
void member_placer::place_by_round(member_place& member, const sighting& copy, const saved_buffer& record,
                                   std::uint64_t position, std::uint64_t rank, std::uint64_t output_run,
                                   std::int64_t now) {
  if (copy.latest_ms - copy.previous_ms >= 2 * latency_ms_ + shortest_loop_beyond_latency_ms &&
      std::abs(copy.latest_ms - record.report_time) <= about_then_ms() && !places_too_far(member, copy, position)) {
    place(member, copy, position, rank, now);
    member.placed_late = false;
    note_marks(member, record, copy.latest_ms, output_run);
  }
}

}  // namespace ulvo
