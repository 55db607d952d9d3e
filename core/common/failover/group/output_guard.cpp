#include "failover/group/output_guard.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "failover/packets/datagrams.h"
#include "foundation/log/log.h"
#include "foundation/time/clock.h"

namespace ulvo {
namespace {

// Beyond twice the latency, what members lag by when their threads starve or their paths slow down.
constexpr std::int64_t lateness_beyond_latency_ms = 4000;
// The most that the output is let fall behind what the members receive, before what they delivered is forgotten all
// the same: a reader that takes three times as long as the stream, for ten seconds and more.
constexpr std::int64_t longest_output_lag_ms = 30'000;
// What goes out came this much more than the latency before: the group's thread got no turn for a while.
constexpr std::int64_t starved_output_ms = 500;
// A log for a group that gives no bitrate: some seconds at 8 Mbit/s.
constexpr std::size_t min_log_capacity = 4096;
// A loop that the group tells by the jump of its clock takes twice the latency and this long at least.
constexpr std::int64_t shortest_loop_beyond_latency_ms = 1000;
// Beyond the latency, by when a datagram has mostly gone out after its first copy came.
constexpr std::int64_t sightings_seen_last_slack_ms = 50;
// The output has gone on by this many datagrams more than a member delivered since its known place: far more than
// the few by which that place may be guessed.
constexpr std::uint64_t far_behind_output = 32;

bool is_stuffing(byte_view datagram) {
  return std::ranges::all_of(ts_packets(without_rtp_header(datagram)),
                             [](const std::uint8_t* packet) { return ts_get_pid(packet) == ts_null_pid; });
}

// The first method that classified both, as marks_earlier decides.
std::optional<classification_method> common_method(const packet_marks& a, const packet_marks& b) {
  for (const classification_method method : classifying_methods) {
    if (a.is_classified_by(method) && b.is_classified_by(method)) return method;
  }
  return std::nullopt;
}

}  // namespace

output_guard::output_guard(std::int64_t max_bitrate, std::int64_t latency_ms)
    : copy_window_ms_(copy_window_ms(max_bitrate)),
      max_bitrate_(max_bitrate),
      latency_ms_(std::max<std::int64_t>(latency_ms, 0)),
      window_ms_(2 * latency_ms_ + lateness_beyond_latency_ms),
      // What a member delivers goes out about a latency after the fastest had it, and a pass or so.
      sightings_(output_place + 1, latency_ms_ + sightings_seen_last_slack_ms),
      skipped_(window_ms_) {}

std::size_t output_guard::log_capacity() const {
  const std::int64_t wanted = datagrams_in(window_ms_, max_bitrate_);
  return static_cast<std::size_t>(
      std::clamp(wanted, static_cast<std::int64_t>(min_log_capacity), max_queued_datagrams));
}

void output_guard::watch(const std::string* source, std::shared_ptr<arrival_log> log) {
  member_place* member = member_of(source);
  if (member == nullptr) {
    member = &add_member(source);
  } else {
    sightings_.forget_place(member->place);
    recent_.forget_orders_of(source);
  }
  *member = member_place{.source = source,
                         .log = std::move(log),
                         .place = member->place,
                         .notes = std::make_shared<boost::circular_buffer<arrival_note>>(log_capacity()),
                         .had_before = std::vector<std::uint8_t>(log_capacity())};
}

output_guard::member_place& output_guard::add_member(const std::string* source) {
  return members_.emplace_back(member_place{.source = source, .place = sightings_.add_place()});
}

output_guard::member_place* output_guard::member_of(const std::string* source) {
  const auto found = std::ranges::find(members_, source, &member_place::source);
  return found != members_.end() ? &*found : nullptr;
}

void output_guard::prefetch(std::span<const saved_buffer> records) const {
  for (const saved_buffer& record : records) {
    if (record.place_read && record.tells_place) sightings_.prefetch(record.fingerprint);
  }
}

void output_guard::take_arrivals() {
  const std::int64_t now = now_ms();
  const std::int64_t forget_before = forget_before_ms(now);
  for (member_place& member : members_) {
    if (member.log) member.log->take_all([&](const arrival_note& arrived) { take_arrival(member, arrived, now); });
  }
  // A member's arrivals are matched with its own sightings and the output's only, so all may forget at once.
  sightings_.expire(forget_before);
}

// What was delivered and sent a window before the output's place in the stream is forgotten: by the clock where the
// output keeps up, but where the group's thread starves or its reader is slow, the output falls behind what the
// members receive, and their queues still hold copies of what went out that are as old by the clock.
// It never goes back: what was forgotten stays so.
std::int64_t output_guard::forget_before_ms(std::int64_t now) {
  const std::int64_t output_at_ms = sent_count_ > 0 ? std::min(now, last_sent_arrival_ms_ + latency_ms_) : now;
  forgotten_before_ms_ =
      std::max(forgotten_before_ms_, std::max(output_at_ms, now - longest_output_lag_ms) - window_ms_);
  return forgotten_before_ms_;
}

// The member delivers bytes that went out after its known place and have not come from it since: a copy of what was
// sent, late. A member that comes back after a silence delivers what is new, which may have the bytes of what went
// out meanwhile, as tables and loops do; so the copy must come right after the member's known place and go with
// what went out right after it, or follow, as the next of the member's datagrams, the copy of the datagram that went
// out before it.
// Or, where the member fell far behind, so that its copy comes long after the datagram went out, the bytes came once
// in its window and went out once in the output's, and it is the very next that the member delivered after its known
// place, while the output had gone on by a burst more, as after a burst that the member lost: the group may take that
// one from its queue in the pass that reads its note, before the member has delivered the next one that would show
// the run.
inline void output_guard::take_arrival(member_place& member, const arrival_note& arrived, std::int64_t now) {
  constexpr std::uint64_t nearby = 3;
  // Where it lost no more than a few since, its copies are placed otherwise, and with every path losing at random
  // the first after a loss is often no copy of what went out at all.
  constexpr std::uint64_t lost_burst = 8;
  datagram_sightings::sightings_of seen = sightings_.open(arrived.fingerprint);
  const sighting& own = seen.add(member.place, arrived.order, ++member.arrivals_ranked, arrived.arrival_ms);
  if (member.notes) {
    member.notes->push_back(arrived);
    member.had_before[arrived.order % member.had_before.size()] = own.previous != 0 ? 1 : 0;
  }
  const sighting* sent = seen.find(output_place);
  // Its member had them before they went out, by its pace, and handed them over seconds after: it held them. Bytes
  // that came once in its window and went out once, for tables and the content of a loop come round to the same.
  if (sent != nullptr && own.previous == 0 && sent->previous == 0 && arrived.arrival_ms <= sent->latest_ms &&
      now - sent->latest_ms > latency_ms_ + starved_output_ms) {
    member.far_behind = true;
    member.far_behind_seen_ms = now;
  }
  if (sent == nullptr || own.previous > member.sent_through || sent->latest <= member.matched_output ||
      sent->previous > member.matched_output) {
    return;
  }
  const bool in_a_run =
      member.last_match.arrival_rank + 1 == own.latest_rank && member.last_match.output_rank + 1 == sent->latest_rank;
  member.last_match = {.arrival_rank = own.latest_rank, .output_rank = sent->latest_rank};
  const bool next_in_its_order = own.latest_rank <= member.placed_rank + nearby;
  const bool next_to_known_place = sent->latest_rank <= member.matched_rank + nearby && next_in_its_order;
  const bool once_long_after = own.latest_rank == member.placed_rank + 1 && own.previous == 0 && sent->previous == 0 &&
                               sent->latest_rank > member.matched_rank + lost_burst &&
                               now - sent->latest_ms > latency_ms_ + starved_output_ms;
  if ((next_to_known_place || in_a_run || once_long_after) && !places_too_far(member, own, sent->latest)) {
    place(member, own, sent->latest, sent->latest_rank, sent->latest_ms);
    member.placed_late = true;
    member.late_by_ms = own.latest_ms - sent->latest_ms;
  }
}

// What went out is a part of the stream, and so is what a member delivered since a loss of its own: between two of its
// datagrams, no more went out than it delivered. A copy that would place it further on matches bytes that came round
// again, as where it fell behind a loop by about its length.
// The counts, which nearly always answer, come before the member's log.
inline bool output_guard::places_too_far(const member_place& member, const sighting& arrival,
                                         std::uint64_t output_position) {
  return member.matched_output != 0 && arrival.latest > member.sent_through &&
         output_position > member.matched_output &&
         output_position - member.matched_output > arrival.latest - member.sent_through && member.log &&
         member.log->last_after_loss() <= member.sent_through;
}

void output_guard::place(member_place& member, const sighting& arrival, std::uint64_t output_position,
                         std::uint64_t output_rank, std::int64_t sent_ms) {
  if (arrival.latest <= member.sent_through) return;
  member.sent_through = arrival.latest;
  member.exact_place_arrival_ms.reset();
  member.sent_after_exact_place.reset();
  member.placed_rank = std::max(member.placed_rank, arrival.latest_rank);
  member.placed_arrival_ms = arrival.latest_ms;
  member.matched_output = std::max(member.matched_output, output_position);
  if (output_rank > member.matched_rank) {
    member.matched_rank = output_rank;
    member.matched_sent_ms = sent_ms;
  }
}

bool output_guard::admit(const saved_buffer& record) {
  if (record.marks.is_black_box() || !record.raw_data || is_stuffing(record.raw_data.bytes())) return true;
  const reading read = read_record(record);
  const char* const rule = follows_plainly(record, read) ? nullptr : rule_dropping(record, read);
  if (rule != nullptr) {
    ++dropped_;
    skipped_.note_dropped(record, recent_);
    const member_place* member = read.member;
    ULVO_LOG_INFO(log_module::failover) << "failover_group::send_data_list - dropped a copy of what was sent. pid="
                                        << record.marks << " last sent=" << (last_ ? last_->marks : packet_marks{})
                                        << " source=" << record.source_name() << " order=" << record.arrival_order
                                        << " member sent through=" << (member ? member->sent_through : 0)
                                        << " rule=" << rule << " dropped=" << dropped_;
    return false;
  }
  note(record, read);
  return true;
}

// The commonest datagram: the next of a member whose known place went out last, its bytes new there and among what
// went out lately, its marks after the last sent's, with no loss, stall, replay or jump of the clock about it. Each
// test begins a rule below and makes it pass the record, so the rules are asked only where one fails: their code,
// asked of every datagram sent, would not stay in the processor's cache between passes.
inline bool output_guard::follows_plainly(const saved_buffer& record, const reading& read) const {
  const member_place* member = read.member;
  if (member == nullptr || !read.placing || !read.method_with_last || record.mark_guessed ||
      // sent_through; went_out_after and counted_behind_last_sent, whose known place went out last.
      record.arrival_order <= member->sent_through || member->matched_output != sent_count_ ||
      // behind_what_another_sent: it follows its member's copy of the last sent.
      member->last_sent_copy_order == 0 || record.arrival_order <= member->last_sent_copy_order ||
      member->placed_late || member->far_behind ||  // unplaced_while_behind, unproven_while_far_behind.
      // overdue_before_unmarked_sent.
      (unmarked_sent_ && unmarked_sent_from_ != member->source) ||
      // repeats_recent and repeats_last_filler, which compare only datagrams sent lately with the same glance.
      recent_.sent_with_glance(read.glance) ||
      (record.report_time != 0 && record.report_time < forgotten_before_ms_)) {  // older_than_remembered.
    return false;
  }
  // replays_what_went_out: its note tells that its member had these bytes first.
  if (!member->notes || member->notes->empty() || record.arrival_order > member->notes->back().order ||
      member->had_before[record.arrival_order % member->had_before.size()] != 0) {
    return false;
  }
  // lies_behind_sent: its marks lie after the last sent's, and nothing went between the two or before a jump.
  const classification_method method = *read.method_with_last;
  const packet_mark mark = record.marks[method];
  const packet_mark sent_mark = last_->marks[method];
  if (last_->unmarked_arrival_ms || last_->run_before_jump || mark == sent_mark ||
      !mark_earlier(method, sent_mark, mark)) {
    return false;
  }
  // lies_behind_output, which compares by the same marks where its known place has them.
  return member->placed_run != output_run_ || common_method(record.marks, member->placed_marks) == method ||
         !lies_behind_output(*member, record);
}

// The first rule below that takes the record for a copy of what was sent, or older, by the name that the log gives
// it; null where none does. Out of line: follows_plainly answers for nearly every datagram.
[[gnu::noinline]] const char* output_guard::rule_dropping(const saved_buffer& record, const reading& read) {
  if (const member_place* member = read.member) {
    if (record.arrival_order != 0 && record.arrival_order <= member->sent_through) return "sent_through";
    if (replays_what_went_out(*member, record, read)) {
      read.member->replayed_order = record.arrival_order;
      return "replays_what_went_out";
    }
    if (lies_behind_output(*member, record)) return "lies_behind_output";
    if (went_out_after(*member, record, read)) return "went_out_after";
    if (counted_behind_last_sent(*member, record)) return "counted_behind_last_sent";
    if (behind_what_another_sent(*member, record)) return "behind_what_another_sent";
    if (overdue_before_unmarked_sent(*member, record)) return "overdue_before_unmarked_sent";
    if (unproven_while_far_behind(*member, record, read)) return "unproven_while_far_behind";
    if (unplaced_while_behind(*member, record)) return "unplaced_while_behind";
  }
  if (lies_behind_sent(record, read.member, read)) return "lies_behind_sent";
  if (repeats_recent(record, read)) return "repeats_recent";
  if (repeats_last_filler(record, read)) return "repeats_last_filler";
  if (read.member != nullptr && repeats_filler_before_last(*read.member, record, read))
    return "repeats_filler_before_last";
  if (fills_gap_before_last(record, read)) return "fills_gap_before_last";
  if (older_than_remembered(record, read)) return "older_than_remembered";
  if (skipped_.lies_within(record, recent_)) return "lies_within_skipped";
  return nullptr;
}

// What the rules below ask of a record more than once, read once. It and the rules are inline, for each is asked of
// every datagram sent.
inline output_guard::reading output_guard::read_record(const saved_buffer& record) {
  const byte_view datagram = record.raw_data.bytes();
  return {.member = member_of(record.source),
          .glance = glance_at(datagram),
          .placing = record.place_read ? record.tells_place : tells_place(datagram),
          .method_with_last = last_ ? common_method(record.marks, last_->marks) : std::nullopt};
}

// A datagram that comes after its member's known place by its marks, in the same run of the clock there and in what
// went out, but at or before what went out last: nobody sent it in its time, and it is too late now.
inline bool output_guard::lies_behind_output(const member_place& member, const saved_buffer& record) const {
  constexpr std::int64_t spread_ms = 1000;
  if (!last_ || !record.is_placed() || member.placed_run != output_run_) return false;
  const std::optional<classification_method> method = common_method(record.marks, member.placed_marks);
  if (!method || !last_->marks.is_classified_by(*method)) return false;
  // Nearly every copy lies after what went out last, which the marks tell the most cheaply.
  const packet_mark mark = record.marks[*method];
  if (mark_earlier(*method, last_->marks[*method], mark)) return false;
  const std::int64_t after_place_ms = stream_ms_between(*method, member.placed_marks[*method], mark);
  return after_place_ms >= 0 && after_place_ms <= record.report_time - member.placed_marks_arrival_ms + spread_ms;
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
inline bool output_guard::went_out_after(const member_place& member, const saved_buffer& record,
                                         const reading& read) const {
  if (record.arrival_order <= member.sent_through || member.matched_output == 0 || !member.log ||
      record.last_after_loss > member.sent_through) {
    return false;
  }
  const std::uint64_t after_place = record.arrival_order - member.sent_through;
  const std::uint64_t sent_since = sent_count_ - member.matched_output;
  if (read.placing && !member.placed_late && member.matched_output >= jump_back_at_) {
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
inline bool output_guard::follows_exact_place(const member_place& member, const saved_buffer& record) {
  return member.exact_place_arrival_ms && *member.exact_place_arrival_ms != 0 && record.report_time != 0 &&
         record.report_time >= *member.exact_place_arrival_ms &&
         record.report_time - *member.exact_place_arrival_ms <= copy_arrival_spread_ms;
}

// A member whose copy at its known place came after that went out, as one whose path slows down past the latency:
// another member sent the last datagram, and delivered the one that went out at this member's known place too, or
// sent it, and between the two it counted at least as many datagrams of its own, stuffing among them, as this member
// counts from its known place to this one, with nothing lost between. A member's order is the stream's, so this one
// lies at or before the last sent, whatever the times say: as where the other lost a burst and went on with what
// came after it, which tells no place until its next PCR, while this member brings the burst too late, and its
// lateness is known too roughly to tell that by the time. The datagrams lost between only widen the other's count.
// A member that was not late may have been silent since, as a path without sequence numbers is without a loss that
// its member could see, and what it brings back is new.
bool output_guard::counted_behind_last_sent(const member_place& member, const saved_buffer& record) {
  if (!member.placed_late || last_sent_source_ == nullptr || last_sent_source_ == member.source ||
      record.arrival_order <= member.sent_through || record.last_after_loss > member.sent_through ||
      member.matched_output == 0 || member.matched_output >= sent_count_ ||
      sent_count_ - member.matched_output >= recent_.size()) {
    return false;
  }
  const sent_datagram& known = recent_.before_last(sent_count_ - member.matched_output);
  std::uint64_t other_order = 0;
  if (known.source == last_sent_source_) {
    other_order = known.order;
  } else if (known.tells_place) {
    // Its copy of those bytes, where they came once in its window and went out once.
    const member_place* other = member_of(last_sent_source_);
    if (other == nullptr) return false;
    const datagram_sightings::sightings_of seen = sightings_.look(known.fingerprint);
    const sighting* copy = seen.find(other->place);
    const sighting* sent = seen.find(output_place);
    if (copy == nullptr || copy->previous != 0 || sent == nullptr || sent->previous != 0) return false;
    other_order = copy->latest;
  }
  if (other_order == 0 || other_order >= last_sent_order_) return false;
  return record.arrival_order - member.sent_through <= last_sent_order_ - other_order;
}

// Its member handed it over out of its place, as its continuity counters tell, and it delivered these bytes before,
// and they went out: a replay of what it delivered, which its input let pass. Its sightings are of its own order, so
// the note of this one may not have been taken yet. Filler data tells no place, and comes round byte for byte: it
// drops out of its place, or where it breaks its member's counters and the same bytes went out lately; so at worst a
// datagram of filler goes that came out of order, or right after one that was lost unseen.
// Where its counters happen to follow on, as one in sixteen of a datagram of one PID does, another member tells: it
// delivered the datagram that came before this one in its member's order, the last that told a place there, with
// nothing lost between, and went on from there with another, losing nothing, while it had these bytes only before. In
// the stream nothing that tells a place lies between the two. Where both members had that one more than once, as
// bytes that come round, their latest copies are of the same place where they came about then, and where this
// member's was the one right before this datagram and no replay itself, by its counters or as this check found.
bool output_guard::replays_what_went_out(const member_place& member, const saved_buffer& record, const reading& read) {
  if (record.arrival_order == 0 || !member.log) return false;
  if (!read.placing) {
    return member.log->was_out_of_place(record.arrival_order) ||
           (record.breaks_continuity && recent_.holds_bytes(record.raw_data.bytes(), read.glance)) ||
           another_told_a_place_there(member, record);
  }
  // Nearly every datagram came once, which its note tells without a search.
  if (member.notes && !member.notes->empty() && record.arrival_order <= member.notes->back().order &&
      member.had_before[record.arrival_order % member.had_before.size()] == 0)
    return false;
  const bool out_of_place = member.log->was_out_of_place(record.arrival_order);
  const std::uint64_t fingerprint = record.place_read ? record.fingerprint : place_fingerprint(record.raw_data.bytes());
  std::int64_t sent_ms = 0;
  {
    const datagram_sightings::sightings_of seen = sightings_.look(fingerprint);
    const sighting* own = seen.find(member.place);
    if (own == nullptr) return false;
    const bool had_before =
        own->latest == record.arrival_order ? own->previous != 0 : own->latest < record.arrival_order;
    const sighting* sent = seen.find(output_place);
    if (!had_before || sent == nullptr || sent->latest < jump_back_at_) return false;
    sent_ms = sent->latest_ms;
  }
  if (out_of_place) return true;
  // Counters that went on by chance tell no more than that; so do bytes that went out a round of a loop before, which
  // come round before the jump of the clock that shows the loop: at the earliest twice the latency and a second later.
  const bool sent_within_a_loop = last_placed_sent_ms_ - sent_ms < 2 * latency_ms_ + shortest_loop_beyond_latency_ms;
  if (record.takes_previous_out_of_place && sent_within_a_loop && previous_came_once(member, record)) return true;
  // It broke its member's counters, and stays unmarked until the next PCR, which tells whether the stream went on or
  // started again; the datagram after it, which would tell the same, may have come after a loss.
  if (record.breaks_continuity && !record.is_placed() && last_) {
    const packet_marks& later = record.precedes.is_classified() ? record.precedes : record.streak_ended_by;
    const std::optional<classification_method> method = common_method(later, last_->marks);
    if (method && !mark_earlier(*method, later[*method], last_->marks[*method])) return true;
  }
  if (record.lost_since_previous_place || record.previous_place == 0) return false;
  const sent_datagram* const before = recent_.latest_with_place(record.previous_place);
  if (before == nullptr) return false;
  // Where each other member had the one before, once; lookups of the two fingerprints cannot overlap.
  constexpr std::size_t most_members = 16;
  std::array<std::uint64_t, most_members> before_at{};
  {
    const datagram_sightings::sightings_of seen = sightings_.look(before->fingerprint);
    const sighting* own = seen.find(member.place);
    if (own == nullptr) return false;
    // Copies of one place come a path's delay apart; those of the round before, a round earlier.
    const std::int64_t about_then_ms = latency_ms_ / 2;
    const bool recurs = own->previous != 0;
    if (recurs) {
      const arrival_note* previous = note_before(member, record.arrival_order);
      if (previous == nullptr || previous->order != own->latest || previous->breaks_continuity ||
          previous->order == member.replayed_order || member.log->was_out_of_place(previous->order))
        return false;
    }
    for (std::size_t index = 0; index < std::min(members_.size(), most_members); ++index) {
      const sighting* copy = seen.find(members_[index].place);
      if (&members_[index] == &member || copy == nullptr) continue;
      const bool same_place =
          recurs ? std::abs(copy->latest_ms - own->latest_ms) <= about_then_ms : copy->previous == 0;
      if (same_place) before_at[index] = copy->latest;
    }
  }
  // What the other delivered next that told a place, where it lost nothing before that.
  for (std::size_t index = 0; index < std::min(members_.size(), most_members); ++index) {
    const member_place& other = members_[index];
    if (before_at[index] == 0 || !other.notes || !other.log) continue;
    const auto next = std::ranges::upper_bound(*other.notes, before_at[index], {}, &arrival_note::order);
    if (next == other.notes->end() || next->lost_before) continue;
    if (next->fingerprint == fingerprint) return false;
    // Unless that one was out of its place there, as a replay of its own is.
    if (!next->breaks_continuity && !other.log->was_out_of_place(next->order)) return true;
  }
  return false;
}

// Filler data whose counters happen to follow on from its member's datagram before it: another member delivered the
// last datagram that told a place before this one in its member's order, about when this member did, and lost nothing
// from there to its next that told a place, which lies as many datagrams after that one as this lies after its
// member's copy. Without a loss, the two members' datagrams at one count from one place are the same datagram, and
// this one tells no place: it was handed over out of its place, unless the other's was, which its counters tell, also
// where they took the other's datagram before it for out of its place, for then either may be. Filler that recurs in
// its place comes where the other has filler or stuffing too, and passes.
bool output_guard::another_told_a_place_there(const member_place& member, const saved_buffer& record) {
  if (record.lost_since_previous_place || record.previous_place == 0 || record.arrival_order == 0) return false;
  // Its member's count from there holds only where all that it delivered since went out from it, in a row: one that
  // it handed over again and that went nowhere would put this one a datagram further on than it lies in the stream.
  // So that one went out as many datagrams before the last sent as this lies after it, less one.
  const arrival_note* own = note_before(member, record.arrival_order);
  if (own == nullptr || place_tag(own->fingerprint) != record.previous_place) return false;
  const std::uint64_t after_place = record.arrival_order - own->order;
  if (after_place > recent_.size()) return false;
  const sent_datagram* const before = &recent_.before_last(after_place - 1);
  if (!before->tells_place || before->fingerprint != own->fingerprint) return false;
  for (std::uint64_t back = 0; back + 1 < after_place; ++back) {
    const sent_datagram& sent = recent_.before_last(back);
    if (sent.source != member.source || sent.order != record.arrival_order - 1 - back) return false;
  }
  // Copies of one place come a path's delay apart; bytes that come round, a round apart.
  const std::int64_t about_then_ms = latency_ms_ / 2;
  const datagram_sightings::sightings_of seen = sightings_.look(before->fingerprint);
  return std::ranges::any_of(members_, [&](const member_place& other) {
    if (&other == &member || !other.notes || !other.log) return false;
    const sighting* copy = seen.find(other.place);
    if (copy == nullptr) return false;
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
    if (at == nullptr) return false;
    const auto next = std::ranges::upper_bound(*other.notes, at->order, {}, &arrival_note::order);
    return next != other.notes->end() && !next->lost_before && next->order - at->order == after_place &&
           !next->breaks_continuity && !other.log->was_out_of_place(next->order) &&
           !other.log->was_out_of_place(next->order - 1);
  });
}

// Its counters went on from before its member's datagram before it, which was taken for out of its place, though its
// member had that one once and this one before: this one is the replay, and went on from there by chance. Its member's
// next mostly tells so too, but not after a loss. Filler data before it leaves no note, and tells nothing.
bool output_guard::previous_came_once(const member_place& member, const saved_buffer& record) const {
  const arrival_note* previous = note_before(member, record.arrival_order);
  return previous != nullptr && member.log->was_out_of_place(previous->order) &&
         !member.had_before[previous->order % member.had_before.size()];
}

// The latest note of its member before that arrival order: of the latest datagram before it that told a place.
const arrival_note* output_guard::note_before(const member_place& member, std::uint64_t order) {
  if (!member.notes) return nullptr;
  const auto after = std::ranges::lower_bound(*member.notes, order, {}, &arrival_note::order);
  return after != member.notes->begin() ? &*std::prev(after) : nullptr;
}

// Another member delivered the same bytes a little before its copy of the datagram that went out last: the datagram
// lies before what went out, or is a copy of it, whichever member's copy went. As where the group's thread starved
// and a member stalled meanwhile: the level cannot tell where the datagrams of a streak lie that no mark places, and
// may send a later datagram of one member before them. A member's own order is the stream's, but only for bytes that
// come once in its window and went out once: tables and a short loop recur. Where a member lost the first of bytes
// that come round, its copy of them lies far from what went out; so only a few right before count. In order, the
// output never comes to a datagram that another member delivered before the one that went out last.
bool output_guard::behind_what_another_sent(const member_place& member, const saved_buffer& record) {
  constexpr std::uint64_t just_before = 16;
  if (record.arrival_order == 0 || !member.log) return false;
  // Its own member holds the last sent before it, as nearly always: it follows that.
  if (member.last_sent_copy_order != 0 && record.arrival_order > member.last_sent_copy_order) return false;
  const byte_view datagram = record.raw_data.bytes();
  if (!(record.place_read ? record.tells_place : tells_place(datagram))) return false;
  const datagram_sightings::sightings_of seen =
      sightings_.look(record.place_read ? record.fingerprint : place_fingerprint(datagram));
  const sighting* own = seen.find(member.place);
  if (own == nullptr || own->latest != record.arrival_order || own->previous != 0) return false;
  return std::ranges::any_of(members_, [&](const member_place& other) {
    if (&other == &member || !other.log) return false;
    const sighting* copy = seen.find(other.place);
    if (copy == nullptr || copy->previous != 0) return false;
    return copy->latest_rank <= other.last_sent_copy_rank &&
           other.last_sent_copy_rank - copy->latest_rank <= just_before;
  });
}

// What went out since the last placed datagram came from another member, and no mark placed it, as after a loss of
// that member's own: it tells its place only at its next PCR. This member is later than that one by more than the
// latency, so its copy of anything that the other had came after the other's was due, and what it alone has comes
// too late to go out in its time. Where it reached the fastest member no later than the last of those went out, it
// lies before them, as where the member ahead lost a burst that the slow one brings after what came next went out;
// or it is a copy of one of them; or it lies after them by less than the lateness of either is known, and then
// the member ahead either lost it too or had its own copy due long before. Its time alone cannot tell which, nor its
// marks, nor its count from its known place, which tells nothing of how many the other lost, so it drops.
inline bool output_guard::overdue_before_unmarked_sent(const member_place& member, const saved_buffer& record) const {
  return last_ && last_->unmarked_arrival_ms && unmarked_sent_ && !unmarked_from_several_ &&
         unmarked_sent_from_ == last_sent_source_ && unmarked_sent_from_ != nullptr &&
         unmarked_sent_from_ != member.source && record.report_time != 0 &&
         record.lateness_ms - last_sent_lateness_ms_ > latency_ms_ &&
         record.arrival_at_fastest_ms() <= *last_->unmarked_arrival_ms;
}

// Its member had it before the earliest that the guard remembers, as where that member's thread starved for longer
// than the output may lag: what went out around it and its member's own copies are forgotten, so nothing places the
// member there, and its order cannot tell whether this went out from another. When the member had it is the time of
// its pace, which its note carries too, not when the starved thread handed it over. Only its own marks, placed and
// plainly after those of the last sent, show that it is new: it came too long before to follow a jump back of the
// clock. Any other such datagram may be older than the last sent, and drops.
inline bool output_guard::older_than_remembered(const saved_buffer& record, const reading& read) const {
  if (record.report_time == 0 || record.report_time >= forgotten_before_ms_) return false;
  const std::optional<classification_method> method = read.method_with_last;
  return !record.is_placed() || !method || !mark_earlier(*method, last_->marks[*method], record.marks[*method]);
}

// Its member's copies of what went out came seconds after, as where its thread starved and it handed over all it
// held at once: its level knew nothing of what it held meanwhile, and may have sent later datagrams of the others
// before one that this member alone had. Its order and the count of what went out since cannot tell such a datagram
// from new data, nor can marks that stitching guessed, and its time lies within milliseconds of what went out. So
// until its place shows again (a datagram of its own goes out by its own marks, or a copy that reached it after it
// was last seen so late goes out from another), only those pass that its marks place after the last sent, or that
// follow, with nothing lost between, its known place or its own copy where that is the last sent. What drops had
// come too late to go out in its time, or nearly so.
inline bool output_guard::unproven_while_far_behind(const member_place& member, const saved_buffer& record,
                                                    const reading& read) const {
  if (!member.far_behind || !last_) return false;
  // Its known place, or its copy, is the last sent.
  const std::uint64_t last_sent_here =
      member.matched_output == sent_count_ ? member.sent_through : member.last_sent_copy_order;
  if (last_sent_here != 0 && record.arrival_order > last_sent_here && record.last_after_loss <= last_sent_here)
    return false;
  const std::optional<classification_method> method = read.method_with_last;
  if (!record.is_placed() || !method || !mark_earlier(*method, last_->marks[*method], record.marks[*method]))
    return true;
  // Datagrams without marks went out after the last placed one: it lies after them only at or after the packet
  // that ended their streak.
  if (!last_->unmarked_arrival_ms) return false;
  const packet_marks& ended_by = last_->unmarked_ended_by;
  return !ended_by.is_classified_by(*method) || mark_earlier(*method, record.marks[*method], ended_by[*method]);
}

// Its member's copies of what went out came after it went out: it is behind the output, though maybe by less than
// unproven_while_far_behind asks, as where its thread starved while the group's did too, so that its copies came a
// little after they went out but seconds after they reached it. Where it lost some since its known place, and the
// output has gone on from there by far more than a guessed place may be off, a datagram that no mark of its own
// places cannot be told from one that nobody sent in its time, and drops. Its next with marks of its own tells.
inline bool output_guard::unplaced_while_behind(const member_place& member, const saved_buffer& record) const {
  return member.placed_late && record.last_after_loss > member.sent_through && !record.is_placed() &&
         member.matched_output != 0 && sent_count_ - member.matched_output >= far_behind_output;
}

inline void output_guard::note_marks(member_place& member, const saved_buffer& record, std::int64_t arrival_ms) const {
  if (!record.is_placed()) return;
  member.placed_marks = record.marks;
  member.placed_marks_arrival_ms = arrival_ms;
  member.placed_run = output_run_;
}

// The clock of what goes out goes back, as after a loop, or leaps ahead of the time that passed.
inline bool output_guard::breaks_output_run(const saved_buffer& record, const reading& read, std::int64_t now) const {
  constexpr std::int64_t leap_ms = 500;
  if (!last_ || !record.is_placed()) return false;
  const std::optional<classification_method> method = read.method_with_last;
  if (!method) return false;
  const std::int64_t ahead_ms = stream_ms_between(*method, last_->marks[*method], record.marks[*method]);
  return ahead_ms < 0 || ahead_ms > now - last_placed_sent_ms_ + leap_ms;
}

inline bool output_guard::goes_back(const saved_buffer& record, const reading& read) const {
  const std::optional<classification_method> method = read.method_with_last;
  return method && mark_earlier(*method, record.marks[*method], last_->marks[*method]);
}

// A member whose copies come after the output sent them tells how late it is by that: what went out had reached the
// fastest member a latency before. Where the delay of its path grows, the lateness that the level measured lags
// behind, which makes its copies look newer than they are.
inline bool output_guard::lies_behind_sent(const saved_buffer& record, const member_place* member,
                                           const reading& read) const {
  if (!last_ || record.mark_guessed) return false;
  std::int64_t arrival_ms = record.arrival_at_fastest_ms();
  if (member != nullptr && member->placed_late)
    arrival_ms = std::min(arrival_ms, record.report_time - member->late_by_ms - latency_ms_);
  if (const std::optional<classification_method> method = read.method_with_last) {
    if (!last_->unmarked_arrival_ms || !follows_unmarked_sent(record))
      return lies_at_or_before(*method, record.marks[*method], arrival_ms, *last_);
    stream_position before_unmarked = *last_;
    before_unmarked.unmarked_arrival_ms.reset();
    before_unmarked.unmarked_ended_by = {};
    return lies_at_or_before(*method, record.marks[*method], arrival_ms, before_unmarked);
  }
  // A packet without marks lies before a later one of its member's order: where that went out already, or lies
  // before what did, so does this one, as where a member that fell behind comes back after a loss with what the
  // others delivered long before.
  if (record.marks.is_classified()) return false;
  const packet_marks& later = record.precedes.is_classified() ? record.precedes : record.streak_ended_by;
  const std::optional<classification_method> method = common_method(later, last_->marks);
  return method && lies_at_or_before(*method, later[*method], arrival_ms, *last_);
}

// The datagrams without marks that went out after the last placed one came from the record's own member, and the
// record follows them in its order: it lies after them, whatever the times say. Where that member's thread starves
// again among them, they keep the spacing with which they came, which its pace by the next PCR does not, and so the
// record would seem to have reached it long before them.
bool output_guard::follows_unmarked_sent(const saved_buffer& record) const {
  return unmarked_sent_ && !unmarked_from_several_ && record.source != nullptr &&
         record.source == unmarked_sent_from_ && record.arrival_order > unmarked_sent_through_;
}

// Two members may place one datagram a little apart, where one lost count of what it had lost: such a copy went out
// shortly before, and only the latest few datagrams are searched for it.
bool output_guard::repeats_recent(const saved_buffer& record, const reading& read) const {
  if (!recent_.sent_with_glance(read.glance)) return false;
  // It follows, in its member's own order, the datagram that went out last, which that member delivered: it lies
  // after all that went out before that one, whatever their times say. Those of a member whose path slows down come
  // later than its level knows, which makes filler of the member ahead look like their copies.
  if (record.source != nullptr && record.source == last_sent_source_ && record.arrival_order > last_sent_order_) {
    const sent_datagram& last = recent_.last();
    return last.glance == read.glance && are_copies(placed_arrival::of(record), record.raw_data.bytes(), last.place,
                                                    last.datagram.bytes(), copy_window_ms_);
  }
  return recent_.holds_copy(record, read.glance, read.placing, copy_window_ms_);
}

// Filler data that has the bytes of the datagram sent right before it cannot follow that in the stream: each of its
// packets would have to bring its continuity counter round by sixteen. Where a member fell far behind, and its streak
// was stitched to another's by bytes that came round, it would otherwise go out twice in a row. What went between the
// two, had all members lost it, is at most padding.
// Unless its member sent that one too and lost what came after it: in a member's own order this one lies after the
// other, so the stream went round meanwhile, and what went between came too late from everyone, or never. Nor where
// its own member received it well after it would have received the one sent (see below).
bool output_guard::repeats_last_filler(const saved_buffer& record, const reading& read) const {
  if (recent_.empty() || recent_.last().glance != read.glance) return false;
  if (record.source != nullptr && record.source == last_sent_source_ && record.arrival_order > last_sent_order_ &&
      record.last_after_loss > last_sent_order_) {
    return false;
  }
  const byte_view datagram = record.raw_data.bytes();
  if (record.place_read ? record.tells_place : tells_place(datagram)) return false;
  if (!std::ranges::equal(datagram, recent_.last().datagram.bytes())) return false;
  return read.member == nullptr || !came_after_last_sent(record, *read.member);
}

// Filler data with the bytes of a datagram that went out a few before the last, whose continuity counters do not go on
// from the last sent: it cannot come right after that one in the stream. Either it is a copy of the earlier one, from
// a member that lost what came before and after it, so that nothing of its own places it, and whose path put it
// further from the one that went out than filler copies may lie apart; or everyone lost what lay between the last
// sent and it. Its member's order tells which, where its own datagram went out at or after the earlier one, or the
// last sent: then it follows that. Filler that recurs in its place goes on from the last sent, and passes.
bool output_guard::repeats_filler_before_last(const member_place& member, const saved_buffer& record,
                                              const reading& read) const {
  if (read.placing || follows_last_sent_in_its_order(record) || !recent_.sent_with_glance(read.glance)) return false;
  const std::optional<std::size_t> back = recent_.same_bytes_before_last(record.raw_data.bytes(), read.glance);
  return back && sent_count_ - *back > member.matched_output;
}

// Filler data whose counters go on from the datagram sent before the last, and the last one's from it, but its own not
// from the last: it fills the gap between the two, where the last came from a member that had lost this one, and the
// level put it first, as where stitching took the other member's copies of filler for a round apart. It came too late.
// Filler that lies after the last, past what every member lost, would fit both ends by chance alone.
bool output_guard::fills_gap_before_last(const saved_buffer& record, const reading& read) const {
  return !read.placing && record.source != nullptr && !follows_last_sent_in_its_order(record) &&
         recent_.fits_gap_before_last(record.raw_data.bytes());
}

inline bool output_guard::follows_last_sent_in_its_order(const saved_buffer& record) const {
  return record.source != nullptr && record.source == last_sent_source_ && record.arrival_order > last_sent_order_;
}

// Another member sent the last datagram, whose marks are its own, and their level knows that member for the later of
// the two; this member lost what lay between its known place and this one, its first since. Where that other member's
// path slows down, its datagrams go out as they come, later than their level knows, so their time tells nothing; but
// this member's own clock does: from when it received the last of its packets placed by their own marks where it or
// its copy went out, the marks tell when it would have received the datagram sent, and it received this one later by
// more than filler copies may lie apart. That holds while its own path keeps its delay, which the packet that ended
// its streak checks: this one lies before that, so it cannot have come later than that would have. A member that
// stalled hands over what it has later than its clock would say, so the first check alone would take its copy for
// new; the second leaves such a copy room only for the stream time between the one sent and that packet.
bool output_guard::came_after_last_sent(const saved_buffer& record, const member_place& member) const {
  const sent_datagram& last = recent_.last();
  if (record.source == last_sent_source_ || last_sent_lateness_ms_ <= record.lateness_ms || !last.place.placed ||
      member.placed_run != output_run_ || record.arrival_order != member.sent_through + 1 ||
      record.last_after_loss != record.arrival_order) {
    return false;
  }
  const packet_marks& later = record.precedes.is_classified() ? record.precedes : record.streak_ended_by;
  const std::optional<classification_method> method = common_method(member.placed_marks, last.place.marks);
  if (!method || !later.is_classified_by(*method)) return false;
  const packet_mark placed_mark = member.placed_marks[*method];
  const std::int64_t last_would_come_ms =
      member.placed_marks_arrival_ms + stream_ms_between(*method, placed_mark, last.place.marks[*method]);
  const std::int64_t later_would_come_ms =
      member.placed_marks_arrival_ms + stream_ms_between(*method, placed_mark, later[*method]);
  return record.report_time > last_would_come_ms + copy_window_ms_ &&
         record.report_time <= later_would_come_ms + copy_arrival_spread_ms;
}

void output_guard::note(const saved_buffer& record, const reading& read) {
  const std::int64_t now = now_ms();
  if (breaks_output_run(record, read, now)) {
    ++output_run_;
    if (goes_back(record, read)) jump_back_at_ = sent_count_ + 1;
  }
  note_place_in_output(record, read, now);
  last_sent_arrival_ms_ = std::max(last_sent_arrival_ms_, record.report_time);
  const placed_arrival place = placed_arrival::of(record);
  if (place.placed) last_placed_sent_ms_ = now;
  if (place.placed) {
    last_ = last_ ? last_->followed_by(record) : stream_position::of(record);
    unmarked_sent_ = false;
    unmarked_from_several_ = false;
    unmarked_sent_through_ = 0;
  } else if (last_) {
    if (skipped_output::may_pass_over(record, read.placing)) note_passing_over(record);
    last_->note_unmarked(place.arrival_ms, record.streak_ended_by);
    if (unmarked_sent_ && unmarked_sent_from_ != record.source) unmarked_from_several_ = true;
    unmarked_sent_ = true;
    unmarked_sent_from_ = record.source;
    unmarked_sent_through_ = std::max(unmarked_sent_through_, record.arrival_order);
  }
  std::uint64_t fingerprint = 0;
  if (read.placing) fingerprint = record.place_read ? record.fingerprint : place_fingerprint(record.raw_data.bytes());
  recent_.add({.datagram = record.raw_data,
               .place = place,
               .glance = read.glance,
               .tells_place = read.placing,
               .fingerprint = fingerprint,
               .source = record.source,
               .order = record.arrival_order});
  last_sent_source_ = record.source;
  last_sent_order_ = record.arrival_order;
  last_sent_lateness_ms_ = record.lateness_ms;
}

// Of a datagram that may pass over what it does not go on from, as it goes out: the output's sightings, which hold it
// already, tell whether its bytes went out before too. Out of line, for few datagrams come to it.
[[gnu::noinline]] void output_guard::note_passing_over(const saved_buffer& record) {
  const sighting* out =
      sightings_.look(record.place_read ? record.fingerprint : place_fingerprint(record.raw_data.bytes()))
          .find(output_place);
  if (!recent_.empty() && (out == nullptr || out->previous == 0))
    skipped_.note_passing_over(record, recent_.last().datagram);
}

// The member that delivered it has now sent through it. Another member that delivered the same bytes once after its
// own known place, and right after it, has sent through its copy: after a loss a member goes on with what it
// receives next, but a member that was far ahead of what went out may hold bytes that come again, as tables do.
void output_guard::note_place_in_output(const saved_buffer& record, const reading& read, std::int64_t now) {
  constexpr std::uint64_t nearby = 3;
  constexpr std::int64_t path_jitter_ms = 50;
  const std::uint64_t position = ++sent_count_;
  member_place* from = read.member;
  if (from == nullptr && record.source != nullptr) from = &add_member(record.source);
  const bool placing = read.placing;
  std::uint64_t fingerprint = 0;
  if (placing) fingerprint = record.place_read ? record.fingerprint : place_fingerprint(record.raw_data.bytes());
  const std::uint64_t rank = placing ? ++sent_ranked_ : sent_ranked_;
  std::optional<datagram_sightings::sightings_of> seen;
  if (placing) seen = sightings_.open(fingerprint);
  if (from != nullptr && record.is_placed()) from->far_behind = false;
  // It lies after the exact place of its member, and so after that of each member placed at or before that one.
  const bool after_exact_place =
      from != nullptr && from->sent_after_exact_place && record.arrival_order > from->sent_through;
  for (member_place& member : members_) {
    if (&member == from || !member.sent_after_exact_place) continue;
    if (after_exact_place && from->matched_output >= member.matched_output) {
      ++*member.sent_after_exact_place;
    } else {
      member.sent_after_exact_place.reset();
    }
  }
  if (from != nullptr && record.arrival_order > from->sent_through) {
    const sighting* own = placing ? seen->find(from->place) : nullptr;
    from->sent_through = record.arrival_order;
    if (own != nullptr && own->latest == record.arrival_order) {
      from->placed_rank = std::max(from->placed_rank, own->latest_rank);
      from->placed_arrival_ms = own->latest_ms;
    }
    // Bytes that its member delivered once, and that went out once before in this run of the output's clock, are
    // that datagram: its member came too late with it, and no later check knew. Its place is where they went out
    // first, not here, or the member's later copies would all lie after it.
    const sighting* before = placing ? seen->find(output_place) : nullptr;
    const bool sent_before = own != nullptr && own->latest == record.arrival_order && own->previous == 0 &&
                             before != nullptr && before->previous == 0 && before->latest >= jump_back_at_;
    from->matched_output = sent_before ? std::max(from->matched_output, before->latest) : position;
    from->exact_place_arrival_ms = sent_before ? std::nullopt : std::optional(record.report_time);
    from->sent_after_exact_place = sent_before ? std::nullopt : std::optional<std::uint64_t>(0);
    from->placed_late = false;
    if (!sent_before || before->latest_rank > from->matched_rank) {
      from->matched_rank = sent_before ? before->latest_rank : rank;
      from->matched_sent_ms = sent_before ? before->latest_ms : now;
    }
    note_marks(*from, record, record.report_time);
  }
  if (!placing) return;
  const sighting& out = seen->add(output_place, position, rank, now);
  // The group's thread starved, so what goes out now came long ago, and the members went on receiving meanwhile: one
  // that was behind may hold a copy far past its known place, as may one whose own thread starved too.
  const bool output_late = now - record.report_time > latency_ms_ + starved_output_ms;
  // Copies of one place come a path's delay apart.
  const std::int64_t about_then_ms = latency_ms_ / 2;
  for (member_place& member : members_) {
    const sighting* copy = seen->find(member.place);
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
      if (copy->latest_ms - copy->previous_ms >= 2 * latency_ms_ + shortest_loop_beyond_latency_ms &&
          std::abs(copy->latest_ms - record.report_time) <= about_then_ms && !places_too_far(member, *copy, position)) {
        place(member, *copy, position, rank, now);
        member.placed_late = false;
        note_marks(member, record, copy->latest_ms);
      }
      continue;
    }
    const bool in_a_run =
        copy->latest_rank == member.last_match.arrival_rank + 1 && rank == member.last_match.output_rank + 1;
    member.last_match = {.arrival_rank = copy->latest_rank, .output_rank = rank};
    // Or the member went on at once with what went out next, passing by what it had and nobody sent: then its copy
    // came no later after its known place than twice the time that the output took, as where its delay grows fast.
    const bool next_for_both =
        rank <= member.matched_rank + nearby &&
        copy->latest_ms - member.placed_arrival_ms <= 2 * (now - member.matched_sent_ms) + path_jitter_ms;
    // Or its copy follows, in its order and in the output's alike, the last copy that it held of what went out: as
    // where it delivers copies of what went out, but before they went out. A member that fell far behind holds a run
    // of them, and nobody may send what it holds before; tables and loops recur, and tell no place.
    // Or, while the output is late, the bytes came once in its window and went out once in the output's: nothing
    // that recurs tells a place.
    const bool once_while_late = output_late && copy->previous == 0 && out.previous == 0;
    if ((copy->latest_rank <= member.placed_rank + nearby || next_for_both || in_a_run || once_while_late) &&
        !places_too_far(member, *copy, position)) {
      place(member, *copy, position, rank, now);
      if (copy_once && member.sent_through == copy->latest) {
        member.exact_place_arrival_ms = copy->latest_ms;
        member.sent_after_exact_place = 0;
      }
      member.placed_late = false;
      if (copy->latest_ms > member.far_behind_seen_ms) member.far_behind = false;
      note_marks(member, record, copy->latest_ms);
    }
  }
}

}  // namespace ulvo
