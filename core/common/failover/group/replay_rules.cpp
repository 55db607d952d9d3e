#include "failover/group/replay_rules.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>
#include <optional>

#include "failover/packets/datagrams.h"
#include "ts/packet/ts_header.h"

namespace ulvo {
namespace {

// The members whose copies the rules that ask each other member weigh; a group has far fewer.
constexpr std::size_t most_members = 16;

}  // namespace

// Its member handed it over out of its place, as its continuity counters tell, and it delivered these bytes before,
// and they went out: a replay of what it delivered, which its input let pass. Its sightings are of its own order, so
// the note of this one may not have been taken yet. Filler data tells no place, and comes round byte for byte: it
// drops out of its place, or where it breaks its member's counters and the same bytes went out lately, or where its
// member's next datagram of its PID broke with it and went on from before it with bytes new to that member, or where
// its counters took its member's copy of the last sent for out of its place, though another member sent that one from
// its place (see took_last_sent_out_of_place); so at worst a datagram of filler goes that came out of order, or right
// after one that was lost unseen.
// Where its counters happen to follow on, as one in sixteen of a datagram of one PID does, another member tells (see
// another_went_on_otherwise); also where the same bytes came round to its member again since, so that only its note
// tells that it had them before, but then only by a next of the other's that came to it once.
bool replay_rules::replays_what_went_out(const output_view& output, const member_place& member,
                                         const saved_buffer& record, const record_reading& read) const {
  if (record.arrival_order == 0 || !member.log) return false;
  if (!read.placing) {
    return member.log->was_out_of_place(record.arrival_order) ||
           (record.breaks_continuity && output.recent.holds_bytes(record.raw_data.bytes(), read.glance)) ||
           (record.takes_previous_out_of_place && took_last_sent_out_of_place(output, member, record)) ||
           another_told_a_place_there(output, member, record) || broken_by_new(member, record);
  }
  // A table's copy out of its time, whose bytes went out, is an old one handed over again, though its bytes and
  // counter be those of the next copy, which came in its time.
  if (member.out_of_table_time(record.arrival_order)) {
    const datagram_sightings::sightings_of seen = output.sightings.look(record.fingerprint);
    const sighting* sent = seen.find(output_sightings_place);
    return sent != nullptr && sent->latest >= output.jump_back_at;
  }
  // Nearly every datagram came once, which its note tells without a search.
  if (member.notes && !member.notes->empty() && record.arrival_order <= member.notes->back().order &&
      member.had_before[record.arrival_order % member.had_before.size()] == 0)
    return false;
  // Where the copy of the same bytes right before it, which its member's counters could not tell apart from it, was
  // dropped as handed over again, this one is not taken for the copy as well: one of the two lay in its place.
  const bool out_of_place =
      member.log->was_out_of_place(record.arrival_order) &&
      (member.replayed_order == 0 || member.log->same_bytes_as(record.arrival_order) != member.replayed_order);
  const std::uint64_t fingerprint = record.place_read ? record.fingerprint : place_fingerprint(record.raw_data.bytes());
  std::int64_t sent_ms = 0;
  std::uint64_t sent_at = 0;
  std::uint64_t earlier_order = 0;
  bool came_round = false;
  {
    const datagram_sightings::sightings_of seen = output.sightings.look(fingerprint);
    const sighting* own = seen.find(member.place);
    if (own == nullptr) return false;
    const bool had_before =
        own->latest == record.arrival_order ? own->previous != 0 : own->latest < record.arrival_order;
    const sighting* sent = seen.find(output_sightings_place);
    if (sent == nullptr) {
      if (!out_of_place) return false;
      if (had_before) return came_before_its_place(member, record, *own);
      return own->latest > record.arrival_order && came_round_after_its_place(member, record, fingerprint);
    }
    if (sent->latest < output.jump_back_at) return false;
    // Where its sightings show no copy before this one, its note may: then its counters, out of its place or broken,
    // tell a replay, or their taking the one before for out of its place where that came once, or the next one's
    // breaking with it where that one is new, or what another member delivered next, but nothing else.
    if (!had_before) {
      if (!came_round_since(member, record, fingerprint)) return false;
      if (out_of_place || breaks_before_what_follows(output, record) ||
          (record.takes_previous_out_of_place && previous_came_once(output, member, record)))
        return true;
      came_round = true;
    }
    sent_ms = sent->latest_ms;
    sent_at = sent->latest;
    earlier_order = own->latest == record.arrival_order ? own->previous : own->latest;
  }
  // Counters that went on by chance tell no more than that; so do bytes that went out a round of a loop before, which
  // come round before the jump of the clock that shows the loop: at the earliest twice the latency and a second later.
  if (came_round) {
    return (sent_within_a_loop(output, sent_ms) &&
            (broken_by_new(member, record) ||
             table_replays::again_before_their_next(
                 output, member, record, sent_at,
                 copy_lately(member, record.arrival_order, fingerprint, record.report_time)))) ||
           another_went_on_otherwise(output, member, record, fingerprint, true);
  }
  if (out_of_place) return true;
  const bool within_a_loop = sent_within_a_loop(output, sent_ms);
  if (within_a_loop && broken_by_new(member, record)) return true;
  // But the program's own content, as its video and sound and the PCRs that time them, comes again byte for byte only
  // where the stream loops, unlike its tables and filler data, and then so does what lies before it: where its member
  // had it, and what came before it differs, it handed it over again, and its counters went on by chance, as where the
  // other members lost the stretch about it and tell nothing. A datagram with a PCR alone shows it no other way: an
  // adaptation field leaves the counter as it was.
  if (within_a_loop &&
      (carries_content_of(record.raw_data.bytes(), record.clock_pid) ||
       carries_content_of(record.raw_data.bytes(), record.sound_pid)) &&
      (came_after_another(member, record, earlier_order) ||
       (record.lost_since_previous_place && another_had_other_before_its_next(output, member, record, fingerprint)) ||
       another_had_other_before_it(output, member, record, fingerprint, earlier_order)))
    return true;
  if (record.takes_previous_out_of_place && within_a_loop &&
      (previous_came_once(output, member, record) || took_last_sent_out_of_place(output, member, record)))
    return true;
  if (breaks_before_what_follows(output, record)) return true;
  // A table alone that its member had before, whose bytes are those of a copy of the table that went out, is that
  // copy again (see table_replays::repeats_a_copy_sent).
  return another_went_on_otherwise(output, member, record, fingerprint, false) ||
         (within_a_loop && (tables_again_right_after_their_last(output, member, record, earlier_order) ||
                            table_replays::repeats_a_copy_sent(output, member, record, sent_at, earlier_order)));
}

// Tables alone, beside stuffing, whose bytes its member had before, as `earlier_order`, and which went out, and whose
// counters go on from the copies of the same tables that went out last, which its member had too (from it, or as its
// copy of another's that came to it once and went out once) with nothing lost since, as they would by chance where the
// member hands over again a copy from a round of their counters before. Those bytes come round in the stream only once
// each table's counter has, after sixteen of its copies: a genuine copy that comes within a quarter of the spacing that
// this round gives its table after the one before comes where the table comes far more often now. The member's own
// order counts the stream's datagrams, which its pace does not where it catches up or held what it received; what it
// lost in the round only shortens the round. A stream that gives a table two copies that close each round, as two
// tables on one PID, gives the first of them the same datagram before it each round, which came_after_another tells
// from a replay. Only two tables or more together tell it: a datagram that holds a single table's packet, as where each
// datagram carries one packet, comes round byte for byte with every round of that table's counter, and a multiplexer
// that sends a table twice in a row gives it right after the copy before. The last copies are sought among the
// datagrams sent whose buffers the output still holds.
bool replay_rules::tables_again_right_after_their_last(const output_view& output, const member_place& member,
                                                       const saved_buffer& record, std::uint64_t earlier_order) {
  constexpr std::uint64_t copies_a_round = ts_cc_mask + 1;
  constexpr std::uint64_t far_inside = 4;
  if (earlier_order == 0 || record.arrival_order <= earlier_order) return false;
  const std::uint64_t round = record.arrival_order - earlier_order;
  std::optional<std::uint16_t> first_pid;
  bool another_pid = false;
  for (const std::uint8_t* packet : ts_packets(without_rtp_header(record.raw_data.bytes()))) {
    const std::uint16_t pid = ts_get_pid(packet);
    if (pid == ts_null_pid) continue;
    if (!starts_a_section(packet)) return false;
    std::optional<std::size_t> last_copy;
    std::optional<std::uint8_t> last_counter;
    for (std::size_t back = 0; back < output.recent.size() && !last_copy; ++back) {
      const recent_output::sent_datagram& sent = output.recent.before_last(back);
      if (!sent.datagram) return false;
      for (const std::uint8_t* earlier : ts_packets(without_rtp_header(sent.datagram.bytes()))) {
        if (ts_get_pid(earlier) != pid) continue;
        last_copy = back;
        last_counter = ts_get_cc(earlier);
      }
    }
    const std::uint64_t last_order = last_copy ? output.order_at(member, *last_copy) : 0;
    if (last_order == 0 || last_order >= record.arrival_order || record.last_after_loss > last_order ||
        ((*last_counter + 1) & ts_cc_mask) != ts_get_cc(packet) ||
        far_inside * copies_a_round * (record.arrival_order - last_order) > round) {
      return false;
    }
    if (!first_pid) first_pid = pid;
    another_pid = another_pid || *first_pid != pid;
  }
  return another_pid && came_after_another(member, record, earlier_order);
}

// Its bytes never went out, as where the output passed over them while it waited for another member, but its member
// had them before, at or before its known place and less than a round of the shortest loop ago, and its counters took
// this copy for out of its place: it hands over again what lies behind the output, and would go out after later ones.
bool replay_rules::came_before_its_place(const member_place& member, const saved_buffer& record,
                                         const sighting& own) const {
  const bool latest_is_this = own.latest == record.arrival_order;
  const std::uint64_t earlier_order = latest_is_this ? own.previous : own.latest;
  const std::int64_t earlier_ms = latest_is_this ? own.previous_ms : own.latest_ms;
  return earlier_order != 0 && earlier_order <= member.sent_through && record.report_time != 0 &&
         record.report_time - earlier_ms < 2 * latency_ms_ + shortest_loop_beyond_latency_ms;
}

// The same, where those bytes came round to its member again since this copy, so that its sightings no longer show the
// copy before it: its notes do, where it came lately (see had_lately).
bool replay_rules::came_round_after_its_place(const member_place& member, const saved_buffer& record,
                                              std::uint64_t fingerprint) const {
  if (!member.notes || member.notes->empty() || record.arrival_order < member.notes->front().order ||
      record.arrival_order > member.notes->back().order || record.report_time == 0 ||
      member.had_before[record.arrival_order % member.had_before.size()] == 0)
    return false;
  const arrival_note* earlier = copy_lately(member, record.arrival_order, fingerprint, record.report_time);
  return earlier != nullptr && earlier->order <= member.sent_through;
}

// Another member delivered the datagram that came before this one in its member's order, the last that told a place
// there, with nothing lost between, and went on from there with another, losing nothing, while it had these bytes only
// before. In the stream nothing that tells a place lies between the two. Where both members had that one more than
// once, as bytes that come round, their latest copies are of the same place where they came about then, and where this
// member's was the one right before this datagram and no replay itself, by its counters or as this check found.
// `next_came_once`: only where the other had not delivered its next before either, as one that it handed over again,
// or where what it delivered after that next shows it in its place; the same holds where this member went on from the
// record with bytes new to it.
bool replay_rules::another_went_on_otherwise(const output_view& output, const member_place& member,
                                             const saved_buffer& record, std::uint64_t fingerprint,
                                             bool next_came_once) const {
  if (record.lost_since_previous_place || record.previous_place == 0) return false;
  const recent_output::sent_datagram* const before = output.recent.latest_with_place(record.previous_place);
  if (before == nullptr) return false;
  // Where each other member had the one before, once; lookups of the two fingerprints cannot overlap.
  std::array<std::uint64_t, most_members> before_at{};
  {
    const datagram_sightings::sightings_of seen = output.sightings.look(before->fingerprint);
    const sighting* own = seen.find(member.place);
    if (own == nullptr) return false;
    // Copies of one place come a path's delay apart; those of the round before, a round earlier. Bytes that went out
    // twice in the window come round sooner, as a table's do with each round of its counter: then a copy of one place
    // came within half the time between the output's two.
    const sighting* out = seen.find(output_sightings_place);
    const bool went_out_twice = out != nullptr && out->previous != 0;
    const std::int64_t about_then_ms =
        went_out_twice ? std::min(latency_ms_ / 2, (out->latest_ms - out->previous_ms) / 2) : latency_ms_ / 2;
    const bool recurs = own->previous != 0;
    // The output comes a latency after the members had it: the bytes may have come round to them again since, and then
    // the copies before this datagram are the earlier of their two.
    const bool came_round_since = recurs && own->latest > record.arrival_order;
    const std::uint64_t own_order = came_round_since ? own->previous : own->latest;
    const std::int64_t own_ms = came_round_since ? own->previous_ms : own->latest_ms;
    if (recurs) {
      const arrival_note* previous = member.note_before(record.arrival_order);
      if (previous == nullptr || previous->order != own_order || previous->breaks_continuity ||
          previous->order == member.replayed_order || member.log->was_out_of_place(previous->order))
        return false;
    }
    for (std::size_t index = 0; index < std::min(output.members.size(), most_members); ++index) {
      const member_place& other = output.members[index];
      const sighting* copy = seen.find(other.place);
      if (&other == &member || copy == nullptr) continue;
      if (!recurs) {
        if (copy->previous == 0 && (!went_out_twice || std::abs(copy->latest_ms - own->latest_ms) <= about_then_ms))
          before_at[index] = copy->latest;
        continue;
      }
      before_at[index] = copy_of_the_place_then(other, *copy, own_ms, about_then_ms, came_round_since);
    }
  }
  // What the other delivered next that told a place, where it lost nothing before that. Where this member went on
  // from the record with bytes new to it, the record lies in its place as surely as a next of the other's that it had
  // before, as a replay of its own whose counters go on from bytes that came round: only one that came once, or that
  // new bytes follow, tells then.
  const bool record_followed_by_new = followed_by_new_where_noted(member, record);
  bool went_on_otherwise = false;
  for (std::size_t index = 0; index < std::min(output.members.size(), most_members); ++index) {
    const member_place& other = output.members[index];
    if (before_at[index] == 0 || !other.notes || !other.log) continue;
    const auto next = std::ranges::upper_bound(*other.notes, before_at[index], {}, &arrival_note::order);
    if (next == other.notes->end() || next->lost_before ||
        ((next_came_once || record_followed_by_new) && other.had_before[next->order % other.had_before.size()] != 0 &&
         !followed_by_new(other, next)))
      continue;
    // Another member that went on with these very bytes tells that they follow there, whichever member comes first;
    // so does one that went on with them right after bytes that it had before, which may be a replay of its own whose
    // counters went on by chance.
    if (next->fingerprint == fingerprint || went_on_after_own_copy(other, next, fingerprint)) return false;
    // Unless that one was out of its place there, as a replay of its own is, or dropped as handed over again: its
    // counters may have gone on by chance.
    went_on_otherwise = went_on_otherwise || (!next->breaks_continuity && !other.log->was_out_of_place(next->order) &&
                                              next->order != other.replayed_order);
  }
  return went_on_otherwise;
}

// Its note after `next` came to it for the first time in the window, with nothing lost between, and its counters go
// on from `next`, as from no replay of its own but by chance: `next`, though its bytes came before, as filler's and
// tables' come round, lies in its place.
bool replay_rules::followed_by_new(const member_place& other,
                                   boost::circular_buffer<arrival_note>::const_iterator next) {
  const auto after = std::next(next);
  return after != other.notes->end() && !after->lost_before && !after->breaks_continuity &&
         other.had_before[after->order % other.had_before.size()] == 0 && !other.log->was_out_of_place(after->order);
}

// The same of the record's own note, where its member noted it.
bool replay_rules::followed_by_new_where_noted(const member_place& member, const saved_buffer& record) {
  if (!member.notes || !member.log) return false;
  const auto note = std::ranges::lower_bound(*member.notes, record.arrival_order, {}, &arrival_note::order);
  return note != member.notes->end() && note->order == record.arrival_order && followed_by_new(member, note);
}

// Its note after `next` has those bytes, where it lost nothing between and had the bytes of `next` before.
bool replay_rules::went_on_after_own_copy(const member_place& other,
                                          boost::circular_buffer<arrival_note>::const_iterator next,
                                          std::uint64_t fingerprint) {
  if (other.had_before[next->order % other.had_before.size()] == 0) return false;
  const auto after = std::next(next);
  return after != other.notes->end() && !after->lost_before && after->fingerprint == fingerprint;
}

// Of another member's two latest copies of some bytes, the latest, where it came no more than `about_then_ms` from
// `then_ms`; but where that member handed the bytes over again soon after it had them, both came about then, and the
// earlier, nearer in time and in its place by its counters, is the one that what it delivered next follows in the
// stream. Where the bytes came round to this member since (`came_round_since`), and to the other too, the other's
// earlier copy, where it came about then and in its place. 0 where none came at that time.
std::uint64_t replay_rules::copy_of_the_place_then(const member_place& other, const sighting& copy,
                                                   std::int64_t then_ms, std::int64_t about_then_ms,
                                                   bool came_round_since) {
  const std::int64_t latest_apart_ms = std::abs(copy.latest_ms - then_ms);
  if (latest_apart_ms > about_then_ms) {
    if (!came_round_since || copy.latest_ms < then_ms || copy.previous == 0 ||
        std::abs(copy.previous_ms - then_ms) > about_then_ms || !other.notes || !other.log ||
        copy.previous == other.replayed_order || other.log->was_out_of_place(copy.previous))
      return 0;
    const auto note = std::ranges::lower_bound(*other.notes, copy.previous, {}, &arrival_note::order);
    return note != other.notes->end() && note->order == copy.previous && !note->breaks_continuity ? copy.previous : 0;
  }
  if (copy.previous == 0 || std::abs(copy.previous_ms - then_ms) >= latest_apart_ms || !other.notes || !other.log ||
      copy.previous == other.replayed_order || other.log->was_out_of_place(copy.previous))
    return copy.latest;
  const auto note = std::ranges::lower_bound(*other.notes, copy.previous, {}, &arrival_note::order);
  const bool in_its_place = note != other.notes->end() && note->order == copy.previous && !note->breaks_continuity;
  return in_its_place ? copy.previous : copy.latest;
}

// Its member's next datagram of one of its PIDs broke with it and went on from before it, where its own counters went
// on, or its counter of that PID was the first since a loss, so the stream went on from either (see
// arrival_log::note_broken_by): as where a member hands over again an older copy of a table, and the table's next copy
// breaks with that. That next one's bytes came to its member for the first time in the window, and this one's had
// come before, or are filler, which comes round byte for byte: this one is the replay. Where both had come before, as
// a table that comes round within the window does, nothing tells.
bool replay_rules::broken_by_new(const member_place& member, const saved_buffer& record) {
  if (!member.notes) return false;
  const std::uint64_t later = member.log->broken_by(record.arrival_order);
  if (later == 0) return false;
  const auto note = std::ranges::lower_bound(*member.notes, later, {}, &arrival_note::order);
  return note != member.notes->end() && note->order == later &&
         member.had_before[later % member.had_before.size()] == 0;
}

// It broke its member's counters, and stays unmarked until the next PCR, which tells whether the stream went on or
// started again; the datagram after it, which would tell the same, may have come after a loss. That PCR lies at or
// after the last sent.
bool replay_rules::breaks_before_what_follows(const output_view& output, const saved_buffer& record) {
  if (!record.breaks_continuity || record.is_placed() || !output.last) return false;
  const packet_marks& later = record.precedes.is_classified() ? record.precedes : record.streak_ended_by;
  const std::optional<classification_method> method = common_method(later, output.last->marks);
  return method && !mark_earlier(*method, later[*method], output.last->marks[*method]);
}

// The sightings keep a member's two latest copies of some bytes only. Where they came round to it since this one, as
// recurring content does, they show none before it, but its note tells that its member had them in the window. That
// holds where its next has other bytes, or came after a loss or filler: the same right after it, or past stuffing
// only, as where its member handed this one over again then, would take either for out of its place. And only where
// that copy came lately (see had_lately): counters that cannot tell may take the genuine one, whose bytes came round.
// A twin right after it tells nothing either way, but the copy before it may (see twins_of_an_earlier_copy).
bool replay_rules::came_round_since(const member_place& member, const saved_buffer& record,
                                    std::uint64_t fingerprint) const {
  if (!member.notes || member.notes->empty() || record.arrival_order < member.notes->front().order ||
      record.arrival_order > member.notes->back().order ||
      member.had_before[record.arrival_order % member.had_before.size()] == 0)
    return false;
  const auto next = std::ranges::upper_bound(*member.notes, record.arrival_order, {}, &arrival_note::order);
  if (next == member.notes->end()) return false;
  if (next->fingerprint != fingerprint || next->lost_before || next->filler_before)
    return had_lately(member, record.arrival_order, fingerprint, record.report_time);
  return twins_of_an_earlier_copy(member, record, fingerprint);
}

// The program's own content, as its video and sound are, comes again byte for byte only where the stream loops, and
// then what came before it comes round with it. Where its member had the record's bytes lately, right after other
// bytes than it came to the record, and the record's twin comes right after it, the record and its twin are both that
// copy handed over again, as a member that replays a datagram twice in a row does: neither is the stream come round.
bool replay_rules::twins_of_an_earlier_copy(const member_place& member, const saved_buffer& record,
                                            std::uint64_t fingerprint) const {
  if (record.report_time == 0 || (!carries_content_of(record.raw_data.bytes(), record.clock_pid) &&
                                  !carries_content_of(record.raw_data.bytes(), record.sound_pid)))
    return false;
  const arrival_note* earlier = copy_lately(member, record.arrival_order, fingerprint, record.report_time);
  return earlier != nullptr && came_after_another(member, record, earlier->order);
}

// Its member had those bytes before that arrival order, where it had them at all, less than a round of the shortest
// loop before `at_ms`, by its notes: a replay hands over again what came lately, while bytes that come round in the
// stream, as filler beside an adaptation field does, came a round or more before. Without a time, its having had them
// in the window tells. Rarely asked: it looks back through the notes.
bool replay_rules::had_lately(const member_place& member, std::uint64_t order, std::uint64_t fingerprint,
                              std::int64_t at_ms) const {
  return at_ms == 0 || copy_lately(member, order, fingerprint, at_ms) != nullptr;
}

// The note of that copy, the latest before the arrival order; null where there is none so lately.
const arrival_note* replay_rules::copy_lately(const member_place& member, std::uint64_t order,
                                              std::uint64_t fingerprint, std::int64_t at_ms) const {
  const std::int64_t since_ms = at_ms - (2 * latency_ms_ + shortest_loop_beyond_latency_ms);
  const auto self = std::ranges::lower_bound(*member.notes, order, {}, &arrival_note::order);
  for (auto earlier = std::make_reverse_iterator(self); earlier != member.notes->rend(); ++earlier) {
    if (earlier->arrival_ms < since_ms) return nullptr;
    if (earlier->fingerprint == fingerprint) return &*earlier;
  }
  return nullptr;
}

// Filler data whose counters happen to follow on from its member's datagram before it: another member delivered the
// last datagram that told a place before this one in its member's order, about when this member did, and lost nothing
// from there to its next that told a place, which lies as many datagrams after that one as this lies after its
// member's copy. Without a loss, the two members' datagrams at one count from one place are the same datagram, and
// this one tells no place: it was handed over out of its place, unless the other's was, which its counters tell, also
// where they took the other's datagram before it for out of its place, for then either may be. Filler that recurs in
// its place comes where the other has filler or stuffing too, and passes.
bool replay_rules::another_told_a_place_there(const output_view& output, const member_place& member,
                                              const saved_buffer& record) const {
  if (record.lost_since_previous_place || record.previous_place == 0 || record.arrival_order == 0) return false;
  // Its member's count from there holds only where all that it delivered since went out from it, in a row: one that
  // it handed over again and that went nowhere would put this one a datagram further on than it lies in the stream.
  // So that one went out as many datagrams before the last sent as this lies after it, less one. So it does where
  // they went out so from the member that sent that one, as where the output went on with that member's copies.
  const arrival_note* own = member.note_before(record.arrival_order);
  if (own == nullptr || place_tag(own->fingerprint) != record.previous_place) return false;
  const std::uint64_t after_place = record.arrival_order - own->order;
  bool by_sender = false;
  const recent_output::sent_datagram* before = sent_in_a_row_before(output, member, record, after_place, by_sender);
  // Or it delivered only stuffing between the two, which goes out unrecorded, and its copy of that one, or another's
  // with those bytes, went out last. Stuffing that it handed over again cannot be told from its own then, so its count
  // is only the most that this one lies after that one.
  const bool counted_exactly = before != nullptr && before->fingerprint == own->fingerprint;
  if (!counted_exactly) {
    if (record.filler_since_previous_place || after_place < 2 || output.recent.empty()) return false;
    before = &output.recent.last();
    if (before->fingerprint != own->fingerprint) return false;
  }
  // Copies of one place come a path's delay apart; bytes that come round, a round apart.
  const std::int64_t about_then_ms = latency_ms_ / 2;
  const datagram_sightings::sightings_of seen = output.sightings.look(before->fingerprint);
  // Where another member, going on from that one losing nothing, delivered filler too before its next that told a
  // place, further on than this one lies, either it or the member that told a place there handed one over out of its
  // place: nothing tells which, and this one passes.
  bool told = false;
  for (const member_place& other : output.members) {
    if (&other == &member || !other.notes || !other.log) continue;
    const sighting* copy = seen.find(other.place);
    if (copy == nullptr) continue;
    // Of its copies, the one nearest in time that was in its place.
    const arrival_note* at = nullptr;
    for (const std::uint64_t copy_order : {copy->latest, copy->previous}) {
      const auto found = std::ranges::lower_bound(*other.notes, copy_order, {}, &arrival_note::order);
      if (copy_order == 0 || found == other.notes->end() || found->order != copy_order ||
          found->fingerprint != before->fingerprint || found->breaks_continuity ||
          other.log->was_out_of_place(copy_order))
        continue;
      const std::int64_t apart_ms = std::abs(found->arrival_ms - own->arrival_ms);
      if (apart_ms <= about_then_ms && (at == nullptr || apart_ms < std::abs(at->arrival_ms - own->arrival_ms)))
        at = &*found;
    }
    if (at == nullptr) continue;
    // Or the other delivered only stuffing from there to its next that told a place, which lies no nearer than this
    // one at the most: the stream holds no filler where this one would lie, and that one tells a place.
    const auto next = std::ranges::upper_bound(*other.notes, at->order, {}, &arrival_note::order);
    // Counted by the sender's copies, its next must be new to it: one that it had before may be its own replay.
    if (next == other.notes->end() || next->lost_before ||
        (by_sender && other.had_before[next->order % other.had_before.size()] != 0))
      continue;
    if (next->order - at->order > after_place && next->filler_before) return false;
    told = told || (((counted_exactly && next->order - at->order == after_place) ||
                     (next->order - at->order >= after_place && !next->filler_before)) &&
                    !next->breaks_continuity && !other.log->was_out_of_place(next->order) &&
                    !other.log->was_out_of_place(next->order - 1));
  }
  return told;
}

// What went out `after_place` datagrams before the one that its member delivers next, that one itself where it told a
// place, where all that its member delivered since went out from it, in a row, or, none telling a place, from the
// member that sent that one, right after it, which `by_sender` tells; null otherwise.
const recent_output::sent_datagram* replay_rules::sent_in_a_row_before(const output_view& output,
                                                                       const member_place& member,
                                                                       const saved_buffer& record,
                                                                       std::uint64_t after_place, bool& by_sender) {
  if (after_place > output.recent.size()) return nullptr;
  const recent_output::sent_datagram* const before = &output.recent.before_last(after_place - 1);
  if (!before->tells_place) return nullptr;
  // Or all of them went out from the member that sent that one, in a row after it, none telling a place, as none of
  // its own did since; and none of its own dropped as one handed over again.
  const std::uint64_t place_order = record.arrival_order - after_place;
  bool own = true;
  bool senders = before->source != member.source && before->source != nullptr &&
                 (member.replayed_order <= place_order || member.replayed_order >= record.arrival_order);
  for (std::uint64_t back = 0; back + 1 < after_place && (own || senders); ++back) {
    const recent_output::sent_datagram& sent = output.recent.before_last(back);
    own = own && sent.source == member.source && sent.order == record.arrival_order - 1 - back;
    senders = senders && sent.source == before->source && !sent.tells_place &&
              sent.order == before->order + (after_place - 1 - back);
  }
  by_sender = !own && senders;
  return own || senders ? before : nullptr;
}

// Its counters went on from before its member's datagram before it, or the one before that where the one between
// carried none of its PIDs, and that one was taken for out of its place, though its member had that one once and this
// one before: this one is the replay, and went on from there by chance. Its member's next mostly tells so too, but not
// after a loss. Filler data leaves no note, and tells nothing: its having come before is no sign of a replay. Nor is
// that one's having come a round of the shortest loop or more before (see had_lately): a replay is of what came lately.
// But where a loop went out, that one came a round or more before in its place in the loop, as the whole stream does.
bool replay_rules::previous_came_once(const output_view& output, const member_place& member,
                                      const saved_buffer& record) const {
  constexpr std::uint64_t searched = 8;
  if (!member.notes) return false;
  for (std::uint64_t order = record.arrival_order - 1; order > 0 && record.arrival_order - order <= searched; --order) {
    if (!member.log->was_out_of_place(order)) continue;
    const auto taken = std::ranges::lower_bound(*member.notes, order, {}, &arrival_note::order);
    return taken != member.notes->end() && taken->order == order &&
           (!member.had_before[order % member.had_before.size()] ||
            (output.shortest_round_ms == 0 && !had_lately(member, order, taken->fingerprint, taken->arrival_ms)));
  }
  return false;
}

// Its counters went on from before its member's datagram before it, which was taken for out of its place, though
// another member delivered those bytes in their place there, and they went out last from it; this one's counters go
// on from the one sent before the last, as the last one's do, and not from the last. Two members had that one there,
// and this one lies where it does: it is the replay, and its member's copy of the last was in its place.
bool replay_rules::took_last_sent_out_of_place(const output_view& output, const member_place& member,
                                               const saved_buffer& record) {
  if (output.recent.empty() || output.last_sent_source == nullptr || output.last_sent_source == member.source)
    return false;
  const arrival_note* previous = member.note_before(record.arrival_order);
  const recent_output::sent_datagram& last = output.recent.last();
  if (previous == nullptr || !member.log->was_out_of_place(previous->order) || !last.tells_place ||
      last.fingerprint != previous->fingerprint)
    return false;
  const member_place* other = output.member_of(output.last_sent_source);
  return other != nullptr && other->log && !other->log->was_out_of_place(output.last_sent_order) &&
         output.recent.lies_where_last_does(record.raw_data.bytes());
}

// Its member had its bytes before, at `earlier_order`, right after a datagram that told a place, and it came right
// after one with other bytes, losing nothing about either: the two are not the same stretch of the stream come round.
bool replay_rules::came_after_another(const member_place& member, const saved_buffer& record,
                                      std::uint64_t earlier_order) {
  if (record.lost_since_previous_place || earlier_order == 0 || !member.notes) return false;
  const auto earlier = std::ranges::lower_bound(*member.notes, earlier_order, {}, &arrival_note::order);
  if (earlier == member.notes->end() || earlier->order != earlier_order || earlier->lost_before) return false;
  const arrival_note* before_now = member.note_before(record.arrival_order);
  const arrival_note* before_then = member.note_before(earlier_order);
  return before_now != nullptr && before_then != nullptr && before_now->order > earlier_order &&
         before_now->fingerprint != before_then->fingerprint;
}

// Where its member lost something right before it, what came before it there tells nothing, but what came after it
// does: its member's next datagram that tells a place, with nothing lost between the two, came once to another member
// too, with nothing lost right before it there, and right before it that member had other bytes, in their place by
// their counters. In the stream nothing that tells a place lies between that one and the next, so this one was
// handed over out of its place; where the stream loops, its bytes came round to the other member there too.
bool replay_rules::another_had_other_before_its_next(const output_view& output, const member_place& member,
                                                     const saved_buffer& record, std::uint64_t fingerprint) {
  if (!member.notes || !member.log) return false;
  const auto next = std::ranges::upper_bound(*member.notes, record.arrival_order, {}, &arrival_note::order);
  if (next == member.notes->end() || next == member.notes->begin() || std::prev(next)->order != record.arrival_order ||
      next->lost_before || next->breaks_continuity || member.log->was_out_of_place(next->order))
    return false;
  std::array<std::uint64_t, most_members> next_at{};
  {
    const datagram_sightings::sightings_of seen = output.sightings.look(next->fingerprint);
    const sighting* own = seen.find(member.place);
    if (own == nullptr || own->previous != 0) return false;
    for (std::size_t index = 0; index < std::min(output.members.size(), most_members); ++index) {
      const member_place& other = output.members[index];
      const sighting* copy = seen.find(other.place);
      if (&other != &member && copy != nullptr && copy->previous == 0) next_at[index] = copy->latest;
    }
  }
  bool went_on_otherwise = false;
  for (std::size_t index = 0; index < std::min(output.members.size(), most_members); ++index) {
    const member_place& other = output.members[index];
    if (next_at[index] == 0 || !other.notes || !other.log) continue;
    const auto copy = std::ranges::lower_bound(*other.notes, next_at[index], {}, &arrival_note::order);
    if (copy == other.notes->end() || copy == other.notes->begin() || copy->order != next_at[index] ||
        copy->lost_before)
      continue;
    const arrival_note& before = *std::prev(copy);
    if (before.fingerprint == fingerprint) return false;
    went_on_otherwise = went_on_otherwise || (!before.breaks_continuity && !other.log->was_out_of_place(before.order) &&
                                              before.order != other.replayed_order);
  }
  return went_on_otherwise;
}

// Where its member lost something right before its earlier copy, what came before that one tells nothing, but another
// member's copy does: it came once there, with nothing lost right before it, after other bytes in their place by their
// counters than those that came right before this one, losing nothing. The stream has one datagram right before these
// bytes, which come round only where it loops, and then with that one before them again.
bool replay_rules::another_had_other_before_it(const output_view& output, const member_place& member,
                                               const saved_buffer& record, std::uint64_t fingerprint,
                                               std::uint64_t earlier_order) {
  if (record.lost_since_previous_place || earlier_order == 0 || !member.notes) return false;
  const auto earlier = std::ranges::lower_bound(*member.notes, earlier_order, {}, &arrival_note::order);
  if (earlier == member.notes->end() || earlier->order != earlier_order || !earlier->lost_before) return false;
  const arrival_note* before_now = member.note_before(record.arrival_order);
  if (before_now == nullptr || before_now->order <= earlier_order) return false;
  const datagram_sightings::sightings_of seen = output.sightings.look(fingerprint);
  return std::ranges::any_of(output.members, [&](const member_place& other) {
    if (&other == &member || !other.notes || !other.log) return false;
    const sighting* copy = seen.find(other.place);
    if (copy == nullptr || copy->previous != 0) return false;
    const auto at = std::ranges::lower_bound(*other.notes, copy->latest, {}, &arrival_note::order);
    if (at == other.notes->end() || at == other.notes->begin() || at->order != copy->latest || at->lost_before)
      return false;
    const arrival_note& before = *std::prev(at);
    return before.fingerprint != before_now->fingerprint && !before.breaks_continuity &&
           !other.log->was_out_of_place(before.order) && before.order != other.replayed_order;
  });
}

// Filler data tells no place by its bytes, but by its member's order: where the member lost nothing between its known
// place and this datagram, its k-th datagram after it is the k-th of the stream after what went out there, and the
// output has gone on by at least as many since, each later than the one before. What the member lost after it does
// not matter, and where the group's thread starved, the member has often received far more, losses included.
// Any other datagram too, where the output has gone on by far more: as where the group's thread starved, and a member
// that stalled meanwhile comes back with what the others delivered long before, which no copy places, while its own
// known place went out long since. By a few only, its known place may be a guess, which its bytes tell better.
// So does any datagram of a member that delivered its copy at its known place only after that went out, as one that
// falls behind does, where its lateness is known too roughly to tell by the marks and the time; or whose known place
// went out before the clock last jumped back, as where it fell behind a loop: its bytes came round again since, which
// places it no more, and its marks lie after what went out in the new round.
bool replay_rules::went_out_after(const output_view& output, const member_place& member, const saved_buffer& record,
                                  const record_reading& read) {
  if (record.arrival_order <= member.sent_through || member.matched_output == 0 || !member.log ||
      record.last_after_loss > member.sent_through) {
    return false;
  }
  const std::uint64_t after_place = record.arrival_order - member.sent_through;
  const std::uint64_t sent_since = output.sent_count - member.matched_output;
  if (read.placing && !member.placed_late && member.matched_output >= output.jump_back_at) {
    return sent_since >= after_place + far_behind_output ||
           (member.sent_after_exact_place && after_place <= *member.sent_after_exact_place &&
            follows_exact_place(member, record));
  }
  return after_place <= sent_since;
}

// Its known place is exact, and it came right after that, without a pause in which its member might have missed
// datagrams unseen, as one that was silent does: what it delivered since is the stream's next, and the output went on
// by as many that lie after that place, or it is a copy. As where the group's thread starved, and a level sent a
// later datagram of the member that lost this one before this member's copy of it.
bool replay_rules::follows_exact_place(const member_place& member, const saved_buffer& record) {
  return member.exact_place_arrival_ms && *member.exact_place_arrival_ms != 0 && record.report_time != 0 &&
         record.report_time >= *member.exact_place_arrival_ms &&
         record.report_time - *member.exact_place_arrival_ms <= copy_arrival_spread_ms;
}

// A member's order is the stream's. Where this member had some bytes after the record, and the member that sent the
// last datagram had them before that one, the record lies before the last sent. Where this member had them as the
// latest that told a place before the record, losing nothing since, the record is the next of the stream that tells
// a place after them, or lies before that one; the last sent tells a place and lies after them, so the record lies at
// or before it. As where the group's thread starved and passed over a stretch, and then sent the next datagram from one
// member while another, whose own thread starved too, still held the end of that stretch: no mark places what it
// holds, its pace misjudges when it had it, and the continuity counters break from the last sent as a loss would, or
// say nothing, as in a packet with an adaptation field only. A member that lost some unseen, as a path without
// sequence numbers does, would break its counters or come later than the stream did; so the record must follow those
// bytes at once, by both.
bool replay_rules::met_before_last_sent(const output_view& output, const member_place& member,
                                        const saved_buffer& record) const {
  constexpr std::size_t looked_after = 16;
  if (output.last_sent_source == nullptr || output.last_sent_source == member.source || output.recent.empty() ||
      record.arrival_order <= member.sent_through || !member.notes) {
    return false;
  }
  const member_place* sender = output.member_of(output.last_sent_source);
  if (sender == nullptr) return false;
  auto later = std::ranges::upper_bound(*member.notes, record.arrival_order, {}, &arrival_note::order);
  for (std::size_t looked = 0; later != member.notes->end() && looked < looked_after; ++later, ++looked) {
    if (both_had_once(output, member, *sender, record, *later)) return true;
  }
  if (!output.recent.last().tells_place || record.lost_since_previous_place || record.breaks_continuity ||
      record.report_time == 0) {
    return false;
  }
  const arrival_note* before = member.note_before(record.arrival_order);
  return before != nullptr && place_tag(before->fingerprint) == record.previous_place &&
         record.report_time - before->arrival_ms <= copy_arrival_spread_ms &&
         both_had_once(output, member, *sender, record, *before);
}

// The member had the bytes of its note once in the window, there, and the sender had them once too, a few before its
// copy of the last sent, or, where no mark places the record, more than a latency before it. Bytes that come round, as
// a table or filler does, may have come once to each where each lost another copy of them, so the two must have reached
// the fastest member about when each other did, by the lateness of each, as copies of one place do, a path's delay
// apart at most: where a member held them, its pace knows only the earliest that it had them, tens of milliseconds
// early.
bool replay_rules::both_had_once(const output_view& output, const member_place& member, const member_place& sender,
                                 const saved_buffer& record, const arrival_note& note) const {
  const datagram_sightings::sightings_of seen = output.sightings.look(note.fingerprint);
  const sighting* own = seen.find(member.place);
  if (own == nullptr || own->latest != note.order || own->previous != 0) return false;
  const std::int64_t own_reached_ms = own->latest_ms - record.lateness_ms;
  const sighting* copy = seen.find(sender.place);
  if (copy == nullptr || copy->previous != 0 || copy->latest_rank >= sender.last_sent_copy_rank ||
      std::abs(copy->latest_ms - output.last_sent_lateness_ms - own_reached_ms) > latency_ms_ / 2) {
    return false;
  }
  if (sender.last_sent_copy_rank - copy->latest_rank <= just_before) return true;
  // Further back, where no mark places the record, as where the member whose thread starved handed over a long
  // stretch at once: the sender had those bytes more than a latency before its copy of the last sent, so even the
  // member's copy of another recurrence of them, which came about when the sender's did, lies before the last sent.
  // Sightings are read into one place's room: keep this one's time before reading another.
  if (record.is_placed() || output.recent.empty() || !output.recent.last().tells_place) return false;
  const std::int64_t copy_ms = copy->latest_ms;
  const sighting* last_copy = output.sightings.look(output.recent.last().fingerprint).find(sender.place);
  return last_copy != nullptr && last_copy->latest_rank == sender.last_sent_copy_rank &&
         last_copy->latest_ms - copy_ms > latency_ms_;
}

}  // namespace ulvo
