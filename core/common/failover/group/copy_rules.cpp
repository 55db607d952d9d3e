#include "failover/group/copy_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "failover/group/table_replays.h"
#include "failover/packets/arrival_log.h"
#include "failover/packets/datagrams.h"
#include "failover/packets/stream_position.h"
#include "foundation/time/clock.h"
#include "ts/packet/pcr.h"

namespace ulvo {

namespace {

// Each packet's continuity counter brings the same bytes of filler round after this many datagrams at the soonest.
constexpr std::int64_t datagrams_of_a_filler_round = 16;
// A member's guessed next after its known place is weighed against the last two sent at most: the one before the last,
// whose counters it goes on from, and the last.
constexpr std::uint64_t sent_since_place_weighed = 2;

// A copy that its member's pace held, whose latest time reaches past half a round after the sender's copy reached
// the fastest member, is still of that round where its earliest time lies within it and its member's copy of those
// bytes before it came with the sender's copy of the round before: its member's next copy after that one is of the
// sender's round, and one of the round after would follow a loss of the member's copy of that round and come two
// rounds after its copy before, later than its member can have handed this one over. The round is the shorter of the
// shortest known and the one between the sender's two copies.
bool held_within_senders_round(const saved_buffer& record, const sighting& own, const sighting& copy,
                               std::int64_t copy_at_fastest_ms, std::int64_t shortest_round_ms) {
  if (record.held_ms == 0 || copy.previous == 0 || own.previous_ms > copy.previous_ms + copy_arrival_spread_ms ||
      copy.previous_ms > own.previous_ms + copy_arrival_spread_ms ||
      record.arrival_at_fastest_ms() >= copy_at_fastest_ms + shortest_round_ms / 2)
    return false;
  const std::int64_t round_ms = std::min(shortest_round_ms, copy.latest_ms - copy.previous_ms);
  return record.report_time + record.held_ms + copy_arrival_spread_ms < own.previous_ms + 2 * round_ms;
}

// PCRs come at most 100 ms apart in a stream that keeps the rules, and a span between two longer than the least jump of
// the clock that counts would pass for one: a rate that puts the bytes after a PCR further on than that tells nothing.
constexpr double most_ms_after_pcr = static_cast<double>(min_recognised_jump_ms);

// How many milliseconds the bytes that a content mark counts after the end of its PCR's packet took at `bytes_per_tick`
// of the 27 MHz clock, where they went at that rate.
double ms_after_pcr(packet_mark mark, float bytes_per_tick) {
  constexpr auto pcr_ticks_per_ms = static_cast<double>(ticks_90khz_per_ms * pcr_ticks_per_base);
  return static_cast<double>(mark % marks_per_pcr_tick) / static_cast<double>(bytes_per_tick) / pcr_ticks_per_ms;
}

// The latest that the sender can have sent what its member handed over as `copy`: where the member handed over more
// after it at the same moment, as one whose thread stalled hands over its backlog at once, the sender sent the copy
// before all that followed it, which took at least its bytes' time at the fastest rate that the member told. A source
// sends at the stream's pace, so however late that hand-over, the copy went at least that long before its time.
std::int64_t copy_sent_by_ms(const member_place& member, const sighting& copy) {
  const member_rate rate = member_rate::unpack(member.rate_told);
  if (!member.notes || !rate.is_known()) return copy.latest_ms;
  const boost::circular_buffer<arrival_note>& notes = *member.notes;
  const auto at_copy = std::ranges::lower_bound(notes, copy.latest, {}, &arrival_note::order);
  if (at_copy == notes.end() || at_copy->order != copy.latest) return copy.latest_ms;
  const auto after_hand_over =
      std::upper_bound(at_copy, notes.end(), copy.latest_ms,
                       [](std::int64_t ms, const arrival_note& note) { return ms < note.arrival_ms; });
  if (after_hand_over == at_copy) return copy.latest_ms;
  const std::uint64_t handed_after = std::prev(after_hand_over)->order - copy.latest;
  constexpr auto pcr_ticks_per_ms = static_cast<double>(ticks_90khz_per_ms * pcr_ticks_per_base);
  const double bytes_per_ms = static_cast<double>(rate.fastest) * pcr_ticks_per_ms;
  return copy.latest_ms - static_cast<std::int64_t>(static_cast<double>(handed_after) *
                                                    static_cast<double>(datagram_bytes) / bytes_per_ms);
}

}  // namespace

copy_rules::copy_rules(std::int64_t max_bitrate, std::int64_t latency_ms)
    : latency_ms_(latency_ms),
      copy_window_ms_(copy_window_ms(max_bitrate)),
      filler_round_ms_(max_bitrate <= 0 ? copy_window_ms_
                                        : std::max(copy_window_ms_, datagrams_of_a_filler_round * datagram_bits *
                                                                        ms_per_second / max_bitrate)) {}

// Two members may place one datagram a little apart, where one lost count of what it had lost: such a copy went out
// shortly before, and only the latest few datagrams are searched for it.
bool copy_rules::repeats_recent(const output_view& output, const saved_buffer& record,
                                const record_reading& read) const {
  if (!output.recent.sent_with_glance(read.glance)) return false;
  // It follows, in its member's own order, the datagram that went out last, which that member delivered: it lies
  // after all that went out before that one, whatever their times say. Those of a member whose path slows down come
  // later than its level knows, which makes filler of the member ahead look like their copies.
  // So does one that its member's order, and that of the member that sent the last, put after the last sent.
  if ((record.source != nullptr && record.source == output.last_sent_source &&
       record.arrival_order > output.last_sent_order) ||
      (read.member != nullptr && counted_after_last_sent(output, *read.member, record))) {
    const recent_output::sent_datagram& last = output.recent.last();
    return last.glance == read.glance && are_copies(placed_arrival::of(record), record.raw_data.bytes(), last.place,
                                                    last.datagram.bytes(), copy_window_ms_);
  }
  const member_place* member = read.member;
  const bool first_past_own_loss = member != nullptr && record.last_after_loss == record.arrival_order &&
                                   record.arrival_order == std::max(member->sent_through, member->stuffing_through) + 1;
  return output.recent.holds_copy(record, read.glance, read.placing, copy_window_ms_,
                                  exact_place_back(output, record, read), first_past_own_loss);
}

// Of a record that its member delivered after its exact known place: how many went out after that place.
std::optional<std::size_t> copy_rules::exact_place_back(const output_view& output, const saved_buffer& record,
                                                        const record_reading& read) {
  const member_place* member = read.member;
  if (member == nullptr || record.arrival_order <= member->sent_through) return std::nullopt;
  const member_place::count_start from = member->counted_from(record.arrival_order);
  if ((!from.from_released_copy && !member->exact_place_arrival_ms) || from.output == 0 ||
      from.output > output.sent_count)
    return std::nullopt;
  return static_cast<std::size_t>(output.sent_count - from.output);
}

// Filler data that has the bytes of the datagram sent right before it cannot follow that in the stream: each of its
// packets would have to bring its continuity counter round by sixteen. Where a member fell far behind, and its streak
// was stitched to another's by bytes that came round, it would otherwise go out twice in a row. What went between the
// two, had all members lost it, is at most padding.
// Unless its member sent that one too and lost what came after it: in a member's own order this one lies after the
// other, so the stream went round meanwhile, and what went between came too late from everyone, or never. Nor where
// its own member received it well after it would have received the one sent (see below).
bool copy_rules::repeats_last_filler(const output_view& output, const saved_buffer& record,
                                     const record_reading& read) const {
  if (output.recent.empty() || output.recent.last().glance != read.glance) return false;
  if (record.source != nullptr && record.source == output.last_sent_source &&
      record.arrival_order > output.last_sent_order && record.last_after_loss > output.last_sent_order) {
    return false;
  }
  const byte_view datagram = record.raw_data.bytes();
  if (record.place_read ? record.tells_place : tells_place(datagram)) return false;
  if (!std::ranges::equal(datagram, output.recent.last().datagram.bytes())) return false;
  return read.member == nullptr || !came_after_last_sent(output, record, *read.member);
}

// Filler data with the bytes of a datagram that went out a few before the last, whose continuity counters do not go on
// from what went out last on its PIDs: it cannot come right after what was sent. Either it is a copy of the earlier
// one, from a member that lost what came before and after it, so that nothing of its own places it, and whose path put
// it further from the one that went out than filler copies may lie apart; or everyone lost what lay between the last
// sent and it. Its member's order tells which, where its own datagram went out at or after the earlier one, or the
// last sent: then it follows that. Filler that recurs in its place goes on from the last sent, and passes.
bool copy_rules::repeats_filler_before_last(const output_view& output, const member_place& member,
                                            const saved_buffer& record, const record_reading& read) const {
  if (read.placing || follows_last_sent_in_its_order(output, record) || !output.recent.sent_with_glance(read.glance))
    return false;
  const std::optional<std::size_t> back = output.recent.same_bytes_before_last(record.raw_data.bytes(), read.glance);
  if (!back || output.sent_count - *back <= member.matched_output) return false;
  // A copy of the earlier one reaches the level about when that did, give or take what two copies may lie apart each
  // way; one that came after the last sent too, by as much as copies may lie apart or more, is that filler come round
  // again after what every member lost in its time, and its member had nothing else to place it by: a datagram that
  // lies before the last sent comes less than that after it.
  const recent_output::sent_datagram& earlier = output.recent.before_last(*back);
  const std::int64_t came_ms = record.arrival_at_fastest_ms();
  if (came_ms <= earlier.place.arrival_ms + 2 * copy_window_ms_) return true;
  if (came_ms >= output.recent.last().place.arrival_ms + copy_window_ms_) return false;
  // Between the two, where everyone lost only a few datagrams after the last sent, its member's own clock may tell, as
  // for the last sent (see came_after_last_sent), that it came a round of filler after its copy of the earlier one
  // would have, while its path kept its delay: then it is new.
  return earlier.source != output.last_sent_source || !came_after(output, record, member, earlier);
}

// Filler data whose counters go on from the datagram sent before the last, and the last one's from it, but its own not
// from the last: it fills the gap between the two, where the last came from a member that had lost this one, and the
// level put it first, as where stitching took the other member's copies of filler for a round apart. It came too late.
// Filler that lies after the last, past what every member lost, would fit both ends by chance alone.
bool copy_rules::fills_gap_before_last(const output_view& output, const saved_buffer& record,
                                       const record_reading& read) {
  return !read.placing && record.source != nullptr && !follows_last_sent_in_its_order(output, record) &&
         output.recent.fits_gap_before_last(record.raw_data.bytes());
}

// A member delivers its next after its known place right after a loss of its own, as one that hands over a backlog
// after its thread starved, and only stitching marked it, counting on from the datagram before it as though nothing
// was lost: its order cannot tell how many it lost, and that mark puts it no later than it lies. Where that mark lies
// at or before the last sent, which its own marks placed, the output went on from its known place by no more than
// the last two sent, the last from another member, this one reached the fastest member before the last did, and its
// counters go on from the one sent before the last, and the last one's from it, but its own not from the last, it is
// the one between them, which the member that sent the last had lost: it came too late. One whose guessed mark lies
// after the last lies after it; one that lies after the last, past what every member lost, would come later, and fit
// both ends by chance alone.
// Where the member that sent the last had sent the one before it too, as its own next with a loss right between, its
// order shows the gap that the counters tell of, and this one fills it, whatever its time and its guessed mark say.
// That time rests on the lateness that the level measured of each member, which a member whose thread starved and then
// handed over its backlog throws off by hundreds of milliseconds, and copies handed over in clumps a few milliseconds
// apart may put it after the last even where each lateness is right; the mark counts on from what stitching put before
// it, and where that was the last, it tells nothing but that order. One that lies after the last would have to fit
// both ends by chance, its member having lost the last two sent besides.
// A datagram of tables alone, which no mark places and shares no PID with the last two sent, may lie between them in
// the same way, with stuffing of its member's between its known place and it, after a loss of its own: its counters
// tell nothing there. Its time does, where its member handed it over as it came, not held by its pace, and only where
// the member that sent the last lost something itself between its own datagram at that place, which went out, and the
// last: the last may then lie past this one, which that member lost. Where it lost nothing there, the last lies as few
// datagrams past that place as it counted, and this one, past a loss of its own member's, may lie further.
// One that no mark places at all, but whose PIDs the last two sent carry, has its counters to tell where it lies, and
// where the member that sent the last had sent the one before it too, as its own next with a loss right between, that
// member's order shows the very gap that the counters fit: this one is what it lost there, whatever its time says. That
// time rests on the lateness that the level measured of each member, which a member whose thread starved throws off by
// tens of milliseconds and more. One that lies after the last would have to fit both ends by chance, on every PID that
// it shares with them, its member having lost the last sent and the one before it besides.
// The same holds of one that its own marks place where the last sent has none: the member that sent the last had lost
// the datagram that carried the clock reference before it, so its marks stand at the one placed before, and this one's
// tell nothing of how it and the last lie. Only where they put it past every datagram without a mark that went out,
// by the one that those preceded in their members' order, do they tell: it lies after the last then.
bool copy_rules::fills_gap_after_place(const output_view& output, const member_place& member,
                                       const saved_buffer& record, const record_reading& read) {
  // Nearly every datagram asked came with nothing lost since its member's known place.
  if (record.last_after_loss <= member.sent_through) return false;
  const bool unmarked = !record.mark_guessed && !record.marks.is_classified() && read.placing;
  const bool marked_where_last_unmarked =
      !record.mark_guessed && !unmarked && output.last != nullptr && output.last->unmarked_arrival_ms &&
      read.method_with_last &&
      !output.last->lies_after_unmarked(*read.method_with_last, record.marks[*read.method_with_last]);
  if ((!record.mark_guessed && !unmarked && !marked_where_last_unmarked) || output.last == nullptr ||
      record.source == output.last_sent_source || member.matched_output == 0 ||
      member.matched_output >= output.sent_count ||
      output.sent_count - member.matched_output > sent_since_place_weighed || record.report_time == 0)
    return false;
  if (marked_where_last_unmarked) return fills_gap_in_senders_order(output, member, record);
  if (unmarked && fills_gap_in_senders_order(output, member, record)) return true;
  const bool came_before_last = record.arrival_at_fastest_ms() < output.last_sent_reached_ms;
  if (unmarked) return came_before_last && unmarked_within_gap_after_place(output, member, record);
  const std::optional<classification_method> method = read.method_with_last;
  if (!method || output.last->unmarked_arrival_ms) return false;
  const bool sender_lost_right_before_last =
      output.last_sent_goes_on_from_own && output.last_sent_after_loss == output.last_sent_order;
  if (!sender_lost_right_before_last &&
      (!came_before_last || mark_earlier(*method, output.last->marks[*method], record.marks[*method])))
    return false;
  return record.arrival_order == member.sent_through + 1 && record.last_after_loss == record.arrival_order &&
         output.recent.fits_gap_before_last(record.raw_data.bytes());
}

bool copy_rules::fills_gap_in_senders_order(const output_view& output, const member_place& member,
                                            const saved_buffer& record) {
  return output.last_sent_goes_on_from_own && output.last_sent_after_loss == output.last_sent_order &&
         record.arrival_order == member.sent_through + 1 && record.last_after_loss == record.arrival_order &&
         output.recent.fits_gap_before_last(record.raw_data.bytes());
}

bool copy_rules::unmarked_within_gap_after_place(const output_view& output, const member_place& member,
                                                 const saved_buffer& record) {
  if (record.held_ms != 0 || record.arrival_order != std::max(member.sent_through, member.stuffing_through) + 1)
    return false;
  const std::size_t back = output.sent_count - member.matched_output;
  if (back >= output.recent.size()) return false;
  const recent_output::sent_datagram& at_place = output.recent.before_last(back);
  return at_place.source == output.last_sent_source && output.last_sent_after_loss > at_place.order &&
         output.recent.shares_no_pid_with_last_two(record.raw_data.bytes()) &&
         !senders_next_after_last_sent(output, record);
}

// The member that sent the last lost something before it, which may be this one; but where that member's next
// datagram that tells a place after its own last sent has these bytes, which it had not had before in its window,
// and it lost nothing between, the bytes lie right after the last sent in the sender's order, which is the stream's:
// that loss lay before the last, and this one is their copy.
bool copy_rules::senders_next_after_last_sent(const output_view& output, const saved_buffer& record) {
  const member_place* sender = output.member_of(output.last_sent_source);
  if (sender == nullptr || !sender->notes || sender->notes->empty() || output.last_sent_order == 0) return false;
  const auto& notes = *sender->notes;
  const auto next = std::ranges::upper_bound(notes, output.last_sent_order, {}, &arrival_note::order);
  if (next == notes.end() || next == notes.begin() || std::prev(next)->order != output.last_sent_order ||
      next->lost_before || sender->had_before[next->order % sender->had_before.size()] != 0)
    return false;
  const std::uint64_t fingerprint = record.place_read ? record.fingerprint : place_fingerprint(record.raw_data.bytes());
  return next->fingerprint == fingerprint;
}

// Filler data, which tells no place by its bytes: its member delivered the last datagram sent, or its copy of it, and
// then this one, losing nothing between; yet its counters go on from the datagram sent before the last, as the last
// one's do, and not from the last. In its member's order it comes after the last, in the stream at the same place: its
// member handed over again what had those counters, as one whose input let a replay pass, and what went out there was
// what it had first. After a loss, counters that go on from one sent before would do so by chance alone.
bool copy_rules::lies_where_last_does(const output_view& output, const member_place& member, const saved_buffer& record,
                                      const record_reading& read) {
  if (read.placing) return false;
  const std::uint64_t own_last =
      record.source == output.last_sent_source ? output.last_sent_order : member.last_sent_copy_order;
  return own_last != 0 && record.arrival_order > own_last && record.last_after_loss <= own_last &&
         output.recent.lies_where_last_does(record.raw_data.bytes());
}

// Its member counts more datagrams from its exact known place, which went out from another member, to this one than
// the member that sent the last datagram counts from its copy of that place to the last, losing nothing. A member's
// order is the stream's, so this one lies after the last sent: as filler that comes round a few datagrams on, where the
// member that sent the last lost it, whose bytes and time are those of a copy of the one that went out a few before.
// A loss of its member's own between only puts it further on: one more at the least. Where a level let go of the
// member's filler after that place as its copy of a datagram sent, the count starts there, as does the other's where
// it had only filler at that place: the level knew which datagram each copied, where the bytes tell no place.
bool copy_rules::counted_after_last_sent(const output_view& output, const member_place& member,
                                         const saved_buffer& record) {
  if (output.last_sent_source == nullptr || record.source == output.last_sent_source ||
      record.arrival_order <= member.sent_through) {
    return false;
  }
  const member_place::count_start from = member.counted_from(record.arrival_order);
  if ((!from.from_released_copy && !member.exact_place_arrival_ms) || from.output == 0 ||
      from.output >= output.sent_count || output.sent_count - from.output >= output.recent.size()) {
    return false;
  }
  const std::uint64_t other_order = output.last_senders_order_of(output.sent_count - from.output);
  if (other_order == 0 || other_order >= output.last_sent_order || output.last_sent_after_loss > other_order)
    return false;
  const std::uint64_t lost_between = record.last_after_loss > from.order ? 1 : 0;
  return record.arrival_order - from.order + lost_between > output.last_sent_order - other_order;
}

// Its member lost what lay between its known place and this one, its first since, but for stuffing, which tells no
// place whether it went out from that member or a level let go of it as its copy. Or only filler went out since that
// place, which tells none, so that the place stays behind while its member delivers its copies of that filler: it
// delivered as many since, before losing what came right before this one, as went out, the last of them its copy of
// the last sent, and this one lies past them in its order, as where it lost what a member that stalled lost too, and
// went on with the next round of filler. Where it delivered fewer, this one may be its copy of one of the rest: by
// order alone nothing tells, but that copy would come no later than the last sent would have come to it, give or take
// the spread of copies, while a datagram past a loss of its own comes as much later as the loss lasted. So the
// member's clock decides then too, with that spread as further room. Its copy of filler sent that a level let go of
// by its marks, those of that datagram, after it had delivered exactly as many since its known place as went out up to
// that datagram, with nothing lost between, places it as well, by both its marks and its order: what went out after
// that datagram and told a place, which the member lost, leaves its count from there as it is.
std::optional<std::int64_t> copy_rules::room_past_own_loss(const output_view& output, const member_place& member,
                                                           const saved_buffer& record) {
  // Stuffing that it delivered right after its known place went out unread, or the level let go of it: it was neither
  // lost nor delivered since.
  const member_place::count_start from = member.counted_from_marked_copy(record.arrival_order);
  const std::uint64_t through = std::max(from.order, member.stuffing_through);
  if (record.arrival_order <= through) return std::nullopt;
  const std::uint64_t delivered_since = record.arrival_order - through - 1;
  if (delivered_since == 0 || only_stuffing_since_place(member, record, through)) return 0;
  if (from.output == 0 || from.output >= output.sent_count) return std::nullopt;
  const std::uint64_t sent_since = output.sent_count - from.output;
  if (delivered_since > sent_since || sent_since >= output.recent.size()) return std::nullopt;
  if (delivered_since < sent_since && record.last_after_loss != record.arrival_order) return std::nullopt;
  for (std::size_t back = 0; back < sent_since; ++back) {
    if (output.recent.before_last(back).tells_place) return std::nullopt;
  }
  return delivered_since == sent_since ? 0 : copy_arrival_spread_ms;
}

// Stuffing that a level let go of as its member's copy of stuffing that went out from another member never reaches the
// guard, so its member's known place stays before it. Its member's log tells it all the same: the latest datagram
// before this one that told a place lies at or before that place, and it delivered no filler since.
bool copy_rules::only_stuffing_since_place(const member_place& member, const saved_buffer& record,
                                           std::uint64_t through) {
  if (record.filler_since_previous_place || record.previous_place == 0) return false;
  const arrival_note* previous = member.note_before(record.arrival_order);
  return previous != nullptr && previous->order <= through && place_tag(previous->fingerprint) == record.previous_place;
}

bool copy_rules::follows_last_sent_in_its_order(const output_view& output, const saved_buffer& record) {
  return record.source != nullptr && record.source == output.last_sent_source &&
         record.arrival_order > output.last_sent_order;
}

// The member that sent the last datagram is the later of the two: as their level knows it, or where that member's
// pace held the last sent, as it holds what a path that slows down hands over later and later, so that its time is
// the pace's and not when it came. Then the members' clocks tell what their level cannot: the last sent came more than
// half the latency after this one, which was not held and is due only now, so this member had the same bytes, or
// their next round, that much earlier.
bool copy_rules::sent_by_the_later(const output_view& output, const saved_buffer& record) const {
  if (output.last_sent_lateness_ms > record.lateness_ms) return true;
  const recent_output::sent_datagram& last = output.recent.last();
  if (last.held_ms == 0 || record.held_ms != 0) return false;
  return last.place.arrival_ms + output.last_sent_lateness_ms + last.held_ms - record.report_time > latency_ms_ / 2;
}

// Where the member that sent the last is the earlier one, their level's lateness tells as well: this one, which was
// not held, reached the fastest member after the last sent did by more than a round of filler and the window that
// filler copies of two members may lie apart by, as where that member fell quiet right after the last sent, and this
// one lost what came between. A copy of the last sent reaches it within the window, and a level's lateness falls
// short of its member's by far less than a round.
bool copy_rules::came_a_round_after_by_lateness(const output_view& output, const saved_buffer& record) const {
  return record.held_ms == 0 && record.report_time != 0 && output.last_sent_reached_ms != 0 &&
         output.last_sent_lateness_ms < record.lateness_ms &&
         record.arrival_at_fastest_ms() > output.last_sent_reached_ms + filler_round_ms_ + copy_window_ms_;
}

// Another member sent the last datagram, whose marks are its own, and that member is the later of the two (see
// sent_by_the_later), or this one came a round after it by their level (see came_a_round_after_by_lateness); this
// member lost what lay between its known place and this one, its first since. Where that other member's path slows
// down, its datagrams go out as they come, later than their level knows, so their time tells nothing; but this member's
// own clock does: from when it received the last of its packets placed by their own marks where it or its copy went
// out, the marks tell when it would have received the datagram sent, and it received this one later by more than a
// round of filler takes at the highest bitrate: the next round of those bytes comes sixteen datagrams on at the
// soonest, while its copy may come later than its clock says by its path's jitter, which may well exceed the window
// that filler copies of two members may lie apart by. That holds while its own path keeps its delay, which the packet
// that ended its streak checks: this one lies before that, so it cannot have come later than that would have. A member
// that stalled hands over what it has later than its clock would say, so the first check alone would take its copy for
// new; the second leaves such a copy room only for the stream time between the one sent and that packet.
bool copy_rules::came_after_last_sent(const output_view& output, const saved_buffer& record,
                                      const member_place& member) const {
  return came_after(output, record, member, output.recent.last());
}

// The same for `sent`, the last sent or one that went out before it from the same member.
bool copy_rules::came_after(const output_view& output, const saved_buffer& record, const member_place& member,
                            const recent_output::sent_datagram& sent) const {
  if (record.source == output.last_sent_source ||
      !(sent_by_the_later(output, record) || came_a_round_after_by_lateness(output, record)) || !sent.place.placed ||
      member.placed_run != output.output_run || record.last_after_loss != record.arrival_order) {
    return false;
  }
  const std::optional<std::int64_t> room_ms = room_past_own_loss(output, member, record);
  if (!room_ms) return false;
  const packet_marks& later = record.precedes.is_classified() ? record.precedes : record.streak_ended_by;
  const clock_start start = clock_start_of(output, member, record);
  const std::optional<classification_method> method = common_method(*start.marks, sent.place.marks);
  if (!method || !later.is_classified_by(*method)) return false;
  const packet_mark start_mark = (*start.marks)[*method];
  const after_pcr_ms after_pcr =
      bytes_after_pcr_ms(*method, record, start_mark, sent.place.marks[*method], later[*method]);
  const std::int64_t sent_would_come_ms =
      start.arrival_ms + stream_ms_between(*method, start_mark, sent.place.marks[*method]) + after_pcr.to_sent;
  const std::int64_t later_would_come_ms =
      start.arrival_ms + stream_ms_between(*method, start_mark, later[*method]) + after_pcr.to_later;
  return record.report_time > sent_would_come_ms + filler_round_ms_ + *room_ms &&
         record.report_time <= later_would_come_ms + copy_arrival_spread_ms;
}

// The marks' time counts from PCR to PCR, and leaves out how long the bytes after each PCR's packet took, up to the end
// of the datagram: up to a span between two PCRs, more than a round of filler takes. Where the member told the stream's
// rate, as its own runs from PCR to PCR agreed on it, those bytes went at that rate: the datagram sent reached it no
// later than the start's bytes after its PCR at the fastest rate, and the sent one's at the slowest, allow, and the
// packet that ended its streak no sooner than the other way round. Unknown, or by RTP marks, each counts as nothing.
copy_rules::after_pcr_ms copy_rules::bytes_after_pcr_ms(classification_method method, const saved_buffer& record,
                                                        packet_mark start, packet_mark sent, packet_mark later) {
  if (method != classification_method::ts_content || !record.knows_rate_by_member()) return {};
  const member_rate rate = record.rate_by_member();
  const double start_soonest = ms_after_pcr(start, rate.fastest);
  const double start_latest = ms_after_pcr(start, rate.slowest);
  const double sent_latest = ms_after_pcr(sent, rate.slowest);
  const double later_soonest = ms_after_pcr(later, rate.fastest);
  if (std::max({start_latest, sent_latest, later_soonest}) > most_ms_after_pcr) return {};
  return {.to_sent = std::llround(sent_latest - start_soonest), .to_later = std::llround(later_soonest - start_latest)};
}

// Where room_past_own_loss counts from the member's copy of filler that a level let go of by the marks of the datagram
// sent that it copies, its clock counts from that copy too: it had those marks then, and what went out after it lies
// no less of the stream's time after it. Its known place may lie many datagrams before, within the same PCR, whose
// marks tell no time between them but by a rate that its member may not know (see bytes_after_pcr_ms), so that what was
// sent after the copy would seem to come to it as soon as its place did, and its copy of that a round of filler later.
copy_rules::clock_start copy_rules::clock_start_of(const output_view& output, const member_place& member,
                                                   const saved_buffer& record) {
  const member_place::count_start from = member.counted_from_marked_copy(record.arrival_order);
  if (from.from_released_copy && from.output <= output.sent_count &&
      output.sent_count - from.output < output.recent.size()) {
    const recent_output::sent_datagram& copied =
        output.recent.before_last(static_cast<std::size_t>(output.sent_count - from.output));
    if (copied.place.placed) return {.marks = &copied.place.marks, .arrival_ms = member.marked_copy_arrival_ms};
  }
  return {.marks = &member.placed_marks, .arrival_ms = member.placed_marks_arrival_ms};
}

// Its own marks lie behind those of the last placed datagram sent, as after a jump back of the clock, which tells
// nothing of where it lies against what went out since; and it reached the fastest member long before the datagram
// that went out last from another member did: by more than the latency and the spread of copies, which no member's
// lateness is off by. The stream comes to every member in its order, so it lies before that one: as where a member's
// thread starved amid a loop, and what it held from before went to the group only once the member that was sending
// fell quiet in its own stall. Where no mark places it, as after a loss, the time of its member, or of the one that
// sent last, may be when a stalled thread handed it over, long after it came, and tells nothing. Where its marks lie
// after those of the last sent, as where they come round with a loop, a member that stalled and caught up may hold a
// round before's copy of what comes next: it reached its own member, never ahead of the fastest, long before the
// last sent reached the fastest. The lateness that its level knows may lag the member's, so only its own time counts;
// and the last sent's time only where it went on from its member's datagram sent before it: the first after another
// member's may be what a stalled member handed over, long after it came. So may the rest of a backlog that a starved
// member handed over unheld after a pause: of that, only when it came at the earliest counts.
bool copy_rules::reached_long_before_last_sent(const output_view& output, const saved_buffer& record,
                                               const record_reading& read, std::int64_t latency_ms) {
  const std::optional<classification_method> method = read.method_with_last;
  if (output.last == nullptr || output.last_sent_reached_ms == 0 || record.report_time == 0 ||
      record.source == output.last_sent_source)
    return false;
  if (!record.is_placed()) return held_past_its_time(output, record, latency_ms);
  if (!method) return false;
  const std::int64_t room_ms = latency_ms + copy_arrival_spread_ms;
  if (mark_earlier(*method, record.marks[*method], output.last->marks[*method]))
    return record.arrival_at_fastest_ms() + room_ms < output.last_sent_came_no_sooner_ms;
  if (output.recent.size() < 2) return false;
  const recent_output::sent_datagram& last = output.recent.last();
  const recent_output::sent_datagram& before = output.recent.before_last(1);
  if (before.source != last.source || before.order + 1 != last.order) return false;
  return record.report_time + room_ms < output.last_sent_came_no_sooner_ms;
}

// Bytes that come round by a loop place no member by their order alone (see output_guard::behind_what_another_sent):
// times tell which round a copy is of. The member that sent the last datagram had these bytes a few datagrams before
// its copy of that one, both in one round, and this copy came to its member before the last sent reached any: a copy
// of the round after comes a round later. It lies before what went out, as where the group's thread starved, the
// output passed over what had grown too old and went on from one member, while the other, which no mark places and
// which had lost some before, still held copies of a few right before that. Bytes that come round sooner, as tables
// do, tell nothing so.
bool copy_rules::a_round_short_of_last_sent(const output_view& output, const member_place& member,
                                            const saved_buffer& record, const sighting& own,
                                            const datagram_sightings::sightings_of& seen) {
  const std::int64_t half_a_round_ms = output.shortest_round_ms / 2;
  if (half_a_round_ms == 0 || record.is_placed() || record.report_time == 0 || output.last_sent_reached_ms == 0 ||
      record.report_time >= output.last_sent_reached_ms || output.last_sent_source == member.source ||
      output.recent.empty() || !output.recent.last().tells_place || own.latest_ms - own.previous_ms < half_a_round_ms)
    return false;
  const member_place* sender = output.member_of(output.last_sent_source);
  if (sender == nullptr || !sender->log) return false;
  const sighting* copy = seen.find(sender->place);
  if (copy == nullptr || (copy->previous != 0 && copy->latest_ms - copy->previous_ms < half_a_round_ms)) return false;
  // Sightings are read into one place's room: keep this one's before reading another.
  const std::uint64_t copy_rank = copy->latest_rank;
  const std::int64_t copy_ms = copy->latest_ms;
  const sighting* last_copy = output.sightings.look(output.recent.last().fingerprint).find(sender->place);
  return last_copy != nullptr && last_copy->latest == output.last_sent_order && copy_rank < last_copy->latest_rank &&
         last_copy->latest_rank - copy_rank <= just_before && last_copy->latest_ms >= copy_ms &&
         last_copy->latest_ms - copy_ms < half_a_round_ms;
}

// A member's order is the stream's: bytes that the member which sent the last datagram had before its copy of that
// one lie before it, where both came in one round of the loop. The record is a copy of those bytes of that round, not
// of the next, where its member had it, at the latest, less than half a round after the sender's copy reached the
// fastest member: a copy of the next round reaches it a round later; or, where its member's pace held it so long that
// it may have come later than that, where it is its member's next copy after one of the sender's round before (see
// held_within_senders_round). As where the group's thread starved and the output went on from a member whose marks
// the level passed over, so that what went out last is placed by nothing after the jump back, while another member
// still holds what came before it in this round. But a table whose counter goes round within the round has the same
// bytes twice in it: where a member had the record's bytes right after the last sent's a round or two before, the
// record may be the one right after the last sent, which the sender lost.
bool copy_rules::had_by_sender_before_last_sent(const output_view& output, const member_place& member,
                                                const saved_buffer& record, std::uint64_t fingerprint) {
  const std::int64_t half_a_round_ms = output.shortest_round_ms / 2;
  if (half_a_round_ms == 0 || record.report_time == 0 || output.last_sent_source == member.source ||
      output.recent.empty() || !output.recent.last().tells_place || output.last == nullptr)
    return false;
  // Marks that compare with the last placed one sent, and put it after that, tell its place.
  if (const std::optional<classification_method> method = common_method(record.marks, output.last->marks);
      method && record.is_placed() && !mark_earlier(*method, record.marks[*method], output.last->marks[*method]))
    return false;
  const member_place* sender = output.member_of(output.last_sent_source);
  if (sender == nullptr || !sender->log) return false;
  const datagram_sightings::sightings_of seen = output.sightings.look(fingerprint);
  const sighting* own = seen.find(member.place);
  if (own == nullptr || own->previous == 0 || own->latest_ms - own->previous_ms < half_a_round_ms) return false;
  const sighting* copy = seen.find(sender->place);
  if (copy == nullptr || (copy->previous != 0 && copy->latest_ms - copy->previous_ms < half_a_round_ms)) return false;
  // Sightings are read into one place's room: keep this one's before reading another.
  const std::uint64_t copy_rank = copy->latest_rank;
  const std::int64_t copy_ms = copy->latest_ms;
  const std::int64_t copy_at_fastest_ms = copy_ms - output.last_sent_lateness_ms;
  if (record.arrival_at_fastest_ms() + record.held_ms >= copy_at_fastest_ms + half_a_round_ms &&
      !held_within_senders_round(record, *own, *copy, copy_at_fastest_ms, output.shortest_round_ms))
    return false;
  const sighting* last_copy = output.sightings.look(output.recent.last().fingerprint).find(sender->place);
  // The sender's copy came after its copy of the last sent's bytes of the round before, where it had one: the
  // shortest round known may be longer than the loop's.
  return last_copy != nullptr && last_copy->latest == output.last_sent_order && copy_rank < last_copy->latest_rank &&
         last_copy->latest_ms >= copy_ms && last_copy->latest_ms - copy_ms < half_a_round_ms &&
         (last_copy->previous == 0 || last_copy->previous_ms < copy_ms) &&
         !table_replays::followed_a_round_before(output, fingerprint, output.recent.last().fingerprint,
                                                 record.report_time);
}

// No mark places it, and the last sent went on from its member's datagram sent before it, so that its time is that
// member's pace. It reached the fastest member clearly before that one did, even at the latest that its member may
// have had it and the earliest that the other may have had the last sent: where a member's pace held a datagram, its
// time is only the earliest it may have come, and where a member that hands over in clumps handed it over as it came,
// it may have had it since its hand-over before. And it is long past its time to go out, as where a member whose
// thread starved hands over at once what it had held, or its level kept it while the output went on from another: it
// lies before the last sent, which nobody sent it ahead of. Where a mark placed that one, only where its member handed
// it over as it came: a pace that began after a loss of its own, amid a stall, may put it far later than it came.
// Where stuffing of that member went out unread between the two, as null datagrams do, only by its own member's time,
// which no lateness moves: the lateness that its level knows of its member may be stale by more than the spread of
// copies, as after its thread starved, and of two datagrams that came about together the later would seem the earlier.
// Where the last sent was handed over unheld after a pause, its time is that hand-over: only when it came at the
// earliest counts.
bool copy_rules::held_past_its_time(const output_view& output, const saved_buffer& record, std::int64_t latency_ms) {
  if (output.recent.size() < 2 || now_ms() - record.report_time <= latency_ms + copy_arrival_spread_ms) return false;
  const recent_output::sent_datagram& last = output.recent.last();
  const recent_output::sent_datagram& before = output.recent.before_last(1);
  if (!output.last->unmarked_arrival_ms && !last.handed_over_as_it_came()) return false;
  const bool one_after_the_other = before.source == last.source && before.order + 1 == last.order;
  if (!one_after_the_other && !output.last_sent_goes_on_from_own) return false;
  const std::int64_t came_by_ms = one_after_the_other ? record.arrival_at_fastest_ms() : record.report_time;
  return came_by_ms + record.held_ms + 2 * copy_arrival_spread_ms <
         std::min(last.came_from_ms(), output.last_sent_came_no_sooner_ms);
}

// Its member delivered its bytes again after it, in its own order, yet that later copy came earlier by the clock: this
// one's time is not when it came but when it was handed over, as where a member that had stalled handed over all it
// held at once, beginning after a loss of its own, so that no pace and no mark of its own place it, while its copy of
// the next round followed within its pace. That copy came about a round of the loop after those bytes, which went out
// once in the window, reached the fastest member: it is of the round after the one that went out, and this one, which
// the member's order puts before it, is of that round. A datagram that the member hands over again, or one that comes
// a round on, comes after its earlier copy by the clock too; and a later copy of the round after next, too late.
bool copy_rules::went_out_a_round_before_its_next(const output_view& output, const member_place& member,
                                                  const saved_buffer& record, const record_reading& read) {
  if (!read.placing || output.shortest_round_ms == 0 || record.arrival_order == 0) return false;
  const datagram_sightings::sightings_of seen =
      output.sightings.look(record.place_read ? record.fingerprint : place_fingerprint(record.raw_data.bytes()));
  const sighting* own = seen.find(member.place);
  if (own == nullptr || own->previous != record.arrival_order || own->latest_ms >= record.report_time) return false;
  const sighting* out = seen.find(output_sightings_place);
  if (out == nullptr || out->previous != 0) return false;
  const std::int64_t reached_ms = reached_fastest_at(output.reached_fastest_ms, output.sent_count, out->latest);
  const std::int64_t half_a_round_ms = output.shortest_round_ms / 2;
  const std::int64_t later_by_ms = own->latest_ms - reached_ms;
  return reached_ms != 0 && later_by_ms >= half_a_round_ms && later_by_ms < output.shortest_round_ms + half_a_round_ms;
}

// A member's order is the stream's: what it delivered before its copy of the last sent lies before that. Over a loop
// its copies of those bytes come a round apart, and only their times tell which round went out. A member's thread
// that starves makes its copies late, never early, and no member has a datagram long before the fastest: a copy that
// came more than a latency before the last sent reached the fastest member is of an earlier round, and one that came
// less than a round, short of a latency, after it is of the same. As where the group's thread starved and the output
// went on from one member past what only another, whose own thread starved too, still held: that backlog is stale.
// Where that member holds a copy of the last sent of an earlier round alone, what it holds after that copy may be of
// the same earlier round too, and no mark of its own tells (see before_its_copy_of_one_sent_lately).
bool copy_rules::before_its_copy_of_last_sent(const output_view& output, const member_place& member,
                                              const saved_buffer& record, std::int64_t latency_ms) {
  const std::int64_t round_ms = output.shortest_round_ms;
  const std::int64_t reached_ms = output.last_sent_reached_ms;
  if (reached_ms == 0 || record.arrival_order == 0 || output.last_sent_source == member.source || !member.log ||
      output.recent.empty() || !output.recent.last().tells_place)
    return false;
  if (round_ms <= latency_ms)
    return output.jump_back_at == 0 && before_its_only_copy_of_last_sent(output, member, record);
  const sighting* copy = output.sightings.look(output.recent.last().fingerprint).find(member.place);
  if (copy != nullptr && copy->previous != 0 && record.arrival_order > copy->previous &&
      record.arrival_order <= copy->latest && copy->latest_ms - copy->previous_ms >= round_ms / 2 &&
      copy->previous_ms < reached_ms - latency_ms && !copy_far_on_in_its_order(output, member, record, *copy) &&
      copy_sent_by_ms(member, *copy) < reached_ms + round_ms - latency_ms)
    return true;
  if (copy != nullptr && before_its_copies_a_round_apart(output, member, record, *copy, latency_ms)) return true;
  return !record.is_placed() && before_its_copy_of_one_sent_lately(output, member, record);
}

// Its member handed over the datagram as it came, and its latest copy of the last sent's bytes well after it, far
// on in its order: further past its known place than went out since and the few by which that place may be guessed.
// That copy is not of the last sent, which the member lost, but of another datagram with its bytes, as a table that
// comes round to them within a round of a loop; what lies before it is new. Where the member held the datagram, as one
// whose thread starved holds its backlog, the output may have passed over what it holds since its known place.
bool copy_rules::copy_far_on_in_its_order(const output_view& output, const member_place& member,
                                          const saved_buffer& record, const sighting& copy) {
  if (record.held_ms != 0 || copy.latest_ms < record.report_time + copy_arrival_spread_ms ||
      member.matched_output == 0 || member.matched_output > output.sent_count || copy.latest <= member.sent_through)
    return false;
  return copy.latest - member.sent_through > output.sent_count - member.matched_output + far_behind_output;
}

// Its member's copy of the last sent's bytes before its latest came more than half a round of datagrams before that
// one, by the stream's rate as the member last told it, and more than a replay spans: the two are of two rounds. The
// latest came too soon after the last sent reached the fastest member to be of the round after next, even where the
// member that sent the last had held it as long as the output takes any, so the copy before it is of the round that
// went out or an earlier one: it, and what the member delivered before it, lie at or before the last sent. As where the
// group's thread starved, and a member's too, which then handed over at once what it held, its copy of the round that
// went out among it, and its next round's copy soon after: no time of its own tells either copy's round, nor that of
// what came before them.
bool copy_rules::before_its_copies_a_round_apart(const output_view& output, const member_place& member,
                                                 const saved_buffer& record, const sighting& copy,
                                                 std::int64_t latency_ms) {
  const std::int64_t round_ms = output.shortest_round_ms;
  const member_rate rate = member_rate::unpack(member.rate_told);
  if (copy.previous == 0 || record.arrival_order > copy.previous || !rate.is_known() ||
      copy.latest_ms >= output.last_sent_reached_ms + 2 * (round_ms - latency_ms) - copy_arrival_spread_ms)
    return false;
  constexpr auto pcr_ticks_per_ms = static_cast<double>(ticks_90khz_per_ms * pcr_ticks_per_base);
  const std::int64_t apart_ms = std::max(round_ms / 2, 2 * latency_ms + copy_arrival_spread_ms);
  const double datagrams_apart = static_cast<double>(rate.fastest) * pcr_ticks_per_ms * static_cast<double>(apart_ms) /
                                 static_cast<double>(datagram_bytes);
  return static_cast<double>(copy.latest - copy.previous) >= datagrams_apart;
}

// Where the clock never went back, bytes that came once in a member's window and went out once, which reached the
// member, by its pace and lateness, within the spread of copies of when the last sent reached the fastest, are that
// datagram, and what the member delivered before its copy lies before it in the stream. As where a member lost a
// burst and the first it had after, which no mark placed, went out alone, its member falling silent before its next
// PCR: the time of that one is all that tells the other's marked copies of the burst from what follows it, and those
// that came a little before it, within the spread of copies, would go out after it. A copy that came later, as a
// table's next, or that of a member back from a silence, tells nothing so.
bool copy_rules::before_its_only_copy_of_last_sent(const output_view& output, const member_place& member,
                                                   const saved_buffer& record) {
  const datagram_sightings::sightings_of seen = output.sightings.look(output.recent.last().fingerprint);
  const sighting* copy = seen.find(member.place);
  const sighting* out = seen.find(output_sightings_place);
  return copy != nullptr && out != nullptr && copy->previous == 0 && out->previous == 0 &&
         record.arrival_order < copy->latest &&
         std::abs(copy->latest_ms - record.lateness_ms - output.last_sent_reached_ms) <= copy_arrival_spread_ms;
}

// No mark places it, and its member delivered after it, in its own order, its copies of two of the last few sent, in
// a run as they went out, so that they are no copy handed over again, which comes alone; and the later of the two came
// less than half a round of a loop after the one that went out reached the fastest member. A copy of the next round
// comes a round after at the soonest, so these are of the round that went out or an earlier one, and the datagram
// before them lies before what went out. Its member's copy of the last sent lies before it, in its order: as where the
// group's thread starved while a member's did too, and the output went on from another member past the round that
// this one still held, whose copies of the last few sent, of that round and handed over at once, its times cannot
// tell from those of the round that went out, and nor can a mark where it lost its pace after a loss of its own.
bool copy_rules::before_its_copy_of_one_sent_lately(const output_view& output, const member_place& member,
                                                    const saved_buffer& record) {
  const sighting* copy_of_last = output.sightings.look(output.recent.last().fingerprint).find(member.place);
  if (copy_of_last == nullptr || copy_of_last->latest >= record.arrival_order) return false;
  const std::int64_t half_a_round_ms = output.shortest_round_ms / 2;
  const std::size_t sent_lately = std::min<std::size_t>(output.recent.size(), just_before);
  for (std::size_t back = 1; back + 1 < sent_lately; ++back) {
    const recent_output::sent_datagram& sent = output.recent.before_last(back);
    const recent_output::sent_datagram& before = output.recent.before_last(back + 1);
    if (!sent.tells_place || !before.tells_place) continue;
    // Sightings are read into one place's room: keep this one's before reading another.
    const sighting* copy = output.sightings.look(sent.fingerprint).find(member.place);
    if (copy == nullptr || copy->latest <= record.arrival_order) continue;
    const std::uint64_t copy_order = copy->latest;
    const std::int64_t copy_ms = copy->latest_ms;
    const std::int64_t reached_ms =
        reached_fastest_at(output.reached_fastest_ms, output.sent_count, output.sent_count - back);
    if (reached_ms == 0 || copy_ms >= reached_ms + half_a_round_ms) continue;
    const sighting* copy_before = output.sightings.look(before.fingerprint).find(member.place);
    if (copy_before != nullptr && copy_before->latest + 1 == copy_order) return true;
  }
  return false;
}

// A member's order is the stream's. Over a loop its copies of the same bytes come a round apart, so where it handed
// over this one and its copy of the same bytes further on in its order at once, as a member whose thread starved does
// with its backlog, this one is a round older than that copy. Where that copy came within a latency and the spread of
// copies of when the last sent reached the fastest member, it is of what goes out next, and this one, which its marks
// put after the last sent, is of the round before, which the output has passed over: as where the group's thread
// starved too and the output went on from another member. What that member handed over with it, before that copy,
// lies before it too, also past a loss of its own, and so does what no mark places there, after such a loss, where the
// datagram that ended its streak lies after the last sent by its marks as those placed ones do; but not what lies
// before that copy by its marks, which is of the new round, between the last sent and that copy. Where the two copies
// came apart, this one may still be due: a member that fell behind for about the latency, while the output lagged too,
// hands over the datagram next due with its copy of a round on right behind it; and a round no longer than the latency
// and the spread of copies twice tells nothing.
bool copy_rules::before_its_round_on(const output_view& output, member_place& member, const saved_buffer& record,
                                     const record_reading& read) const {
  const std::int64_t round_ms = output.shortest_round_ms;
  if (round_ms <= latency_ms_ + 2 * copy_arrival_spread_ms || record.arrival_order == 0 || output.last == nullptr)
    return false;
  const bool placed = record.is_placed();
  const packet_marks& marks =
      placed ? record.marks : (record.precedes.is_classified() ? record.precedes : record.streak_ended_by);
  const std::optional<classification_method> method = common_method(marks, output.last->marks);
  if (!method || !mark_earlier(*method, output.last->marks[*method], marks[*method])) return false;
  if (record.arrival_order < member.round_on_from) {
    if (std::abs(record.report_time - member.round_on_handed_ms) > copy_arrival_spread_ms) return false;
    const std::optional<classification_method> on = common_method(marks, member.round_on_marks);
    return !on || !mark_earlier(*on, marks[*on], member.round_on_marks[*on]);
  }
  if (!placed) return false;
  if (!read.placing || output.last_sent_reached_ms == 0) return false;
  const sighting* own =
      output.sightings.look(record.place_read ? record.fingerprint : place_fingerprint(record.raw_data.bytes()))
          .find(member.place);
  if (own == nullptr || own->previous != record.arrival_order || own->latest <= record.arrival_order ||
      own->latest_ms - own->previous_ms > copy_arrival_spread_ms ||
      std::abs(own->latest_ms - output.last_sent_reached_ms) > latency_ms_ + copy_arrival_spread_ms)
    return false;
  if (own->latest > member.round_on_from) {
    member.round_on_from = own->latest;
    member.round_on_handed_ms = own->previous_ms;
    member.round_on_marks = record.marks;
  }
  return true;
}

// The output went on with bytes that came round, which its member delivered again after it lost something past its
// known place: its copy may be of another round, or, as filler and tables recur irregularly, of a place further on,
// while the copy of this place went with the loss. What it delivered right after the loss is placed by its rank; a
// copy further on is no sign that it passed by what nobody sent, and would have it skip what it holds between.
// Rarely asked: only where its copy lies further on than its next few; but then, over a round after a silence, of each
// datagram that its member hands over, so the notes already read are not read again.
bool copy_rules::lost_past_known_place(const member_place& member, const sighting& copy) {
  return member.notes && member.losses_past_place.lost_between(*member.notes, member.sent_through, copy.latest);
}

}  // namespace ulvo
