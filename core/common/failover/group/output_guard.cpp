#include "failover/group/output_guard.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "failover/group/chain_rules.h"
#include "failover/packets/datagrams.h"
#include "foundation/code_layout.h"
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
// Beyond the latency, by when a datagram has mostly gone out after its first copy came.
constexpr std::int64_t sightings_seen_last_slack_ms = 50;
// A member's notes whose sightings a pass asks for ahead: a few passes' worth at the highest bitrates.
constexpr std::size_t arrivals_looked_ahead = 16;

}  // namespace

output_guard::output_guard(std::int64_t max_bitrate, std::int64_t latency_ms)
    : copy_window_ms_(copy_window_ms(max_bitrate)),
      max_bitrate_(max_bitrate),
      latency_ms_(std::max<std::int64_t>(latency_ms, 0)),
      window_ms_(2 * latency_ms_ + lateness_beyond_latency_ms),
      // What a member delivers goes out about a latency after the fastest had it, and a pass or so.
      sightings_(output_place + 1, latency_ms_ + sightings_seen_last_slack_ms),
      skipped_(window_ms_),
      replays_(latency_ms_),
      copies_(max_bitrate, latency_ms_),
      reached_fastest_ms_(log_capacity()) {}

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

member_place& output_guard::add_member(const std::string* source) {
  return members_.emplace_back(member_place{.source = source, .place = sightings_.add_place()});
}

ULVO_HOT void output_guard::prefetch_arrivals() const {
  for (const member_place& member : members_) {
    if (member.log) member.log->prefetch();
  }
}

ULVO_HOT void output_guard::prefetch(std::span<const saved_buffer> records) const {
  for (const saved_buffer& record : records) {
    if (record.place_read && record.tells_place) sightings_.prefetch(record.fingerprint);
  }
  // The members' notes came in while the levels worked, so their slots may be asked for too.
  for (const member_place& member : members_) {
    if (member.log)
      member.log->look_ahead(arrivals_looked_ahead,
                             [&](const arrival_note& note) { sightings_.prefetch(note.fingerprint); });
  }
}

ULVO_HOT void output_guard::take_arrivals() {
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
ULVO_HOT std::int64_t output_guard::forget_before_ms(std::int64_t now) {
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
ULVO_HOT inline void output_guard::take_arrival(member_place& member, const arrival_note& arrived, std::int64_t now) {
  datagram_sightings::sightings_of seen = sightings_.open(arrived.fingerprint);
  const sighting& own = seen.add(member.place, arrived.order, ++member.arrivals_ranked, arrived.arrival_ms);
  if (member.notes) {
    member.notes->push_back(arrived);
    member.had_before[arrived.order % member.had_before.size()] = own.previous != 0 ? 1 : 0;
  }
  if (seen.holds(output_place)) [[unlikely]]
    take_arrival_sent_before(member, own, seen, arrived.arrival_ms, now);
}

void output_guard::take_arrival_sent_before(member_place& member, const sighting& own,
                                            const datagram_sightings::sightings_of& seen, std::int64_t arrival_ms,
                                            std::int64_t now) {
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
    place_by_late_copy(member, own, sent, now);
    return;
  }
  // Bytes that went out at or before its matched position, which it had at or before its known place too, and has
  // again: a round of a loop later, as nearly always, unless it came too soon after those reached the fastest member.
  if (own.previous != 0 && own.latest > member.sent_through && came_in_the_round_sent(own, sent))
    place_a_round_on(member, own, sent);
}

// A round of the loop later, its copy would have come a round after those bytes reached the fastest member, or nearly;
// and no copy of the same round comes before them, but for a path's delay.
inline bool output_guard::came_in_the_round_sent(const sighting& copy, const sighting& sent) const {
  if (shortest_round_ms_ == 0) return false;
  const std::int64_t reached_ms = reached_fastest_ms(sent.latest);
  const std::int64_t after_ms = copy.latest_ms - reached_ms;
  return reached_ms != 0 && after_ms < half_a_round_ms() && after_ms > -about_then_ms();
}

inline std::int64_t output_guard::reached_fastest_ms(std::uint64_t position) const {
  return reached_fastest_at(reached_fastest_ms_, sent_count_, position);
}

// Its copy of bytes that went out came too soon after those reached the fastest member to be of a later round of a
// loop, while its earlier copy of them lies at or before its known place: that place was matched a round behind, as
// where the group's thread starved and the output skipped a round, and the member's own thread starved too, so that
// what it held of the round before looked like copies of the new one. The bytes must come round no sooner than a
// loop does, in what went out, and such copies must come in a run of its order and the output's: a datagram that it
// handed over again comes alone. Then it has sent through this copy.
void output_guard::place_a_round_on(member_place& member, const sighting& own, const sighting& sent) {
  const std::int64_t round_before_ms = reached_fastest_ms(sent.previous);
  if (round_before_ms == 0 || reached_fastest_ms(sent.latest) - round_before_ms < half_a_round_ms()) return;
  const bool in_a_run = member.last_match.follows(own.latest_rank, sent.latest_rank);
  member.last_match = {.arrival_rank = own.latest_rank, .output_rank = sent.latest_rank};
  if (!in_a_run) return;
  place(member, own, sent.latest, sent.latest_rank, sent.latest_ms);
  member.placed_late = true;
  member.late_by_ms = own.latest_ms - sent.latest_ms;
}

void output_guard::place_by_late_copy(member_place& member, const sighting& own, const sighting& sent,
                                      std::int64_t now) {
  constexpr std::uint64_t nearby = 3;
  // Where it lost no more than a few since, its copies are placed otherwise, and with every path losing at random
  // the first after a loss is often no copy of what went out at all.
  constexpr std::uint64_t lost_burst = 8;
  const bool in_a_run = member.last_match.follows(own.latest_rank, sent.latest_rank);
  member.last_match = {.arrival_rank = own.latest_rank, .output_rank = sent.latest_rank};
  const bool next_in_its_order = own.latest_rank <= member.placed_rank + nearby;
  const bool next_to_known_place = sent.latest_rank <= member.matched_rank + nearby && next_in_its_order;
  const bool once_long_after = own.latest_rank == member.placed_rank + 1 && own.previous == 0 && sent.previous == 0 &&
                               sent.latest_rank > member.matched_rank + lost_burst &&
                               now - sent.latest_ms > latency_ms_ + starved_output_ms;
  if ((next_to_known_place || in_a_run || once_long_after) && !places_too_far(member, own, sent.latest)) {
    place(member, own, sent.latest, sent.latest_rank, sent.latest_ms);
    member.placed_late = true;
    member.late_by_ms = own.latest_ms - sent.latest_ms;
  }
}

// What went out is a part of the stream, and so is what a member delivered since a loss of its own: between two of its
// datagrams, no more went out than it delivered. A copy that would place it further on matches bytes that came round
// again, as where it fell behind a loop by about its length.
// The counts, which nearly always answer, come before the member's log.
inline bool output_guard::places_too_far(const member_place& member, const sighting& arrival,
                                         std::uint64_t output_position) {
  if (member.matched_output == 0 || arrival.latest <= member.sent_through || output_position <= member.matched_output ||
      output_position - member.matched_output <= arrival.latest - member.sent_through) [[likely]]
    return false;
  return member.log && member.log->last_after_loss() <= member.sent_through;
}

// Its known place pairs its order with where that copy went out, though an earlier copy, matched a round of a loop
// behind, went with a later position: what it delivers next follows this copy, not that position.
ULVO_HOT void output_guard::place(member_place& member, const sighting& arrival, std::uint64_t output_position,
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

ULVO_HOT bool output_guard::admit(const saved_buffer& record) {
  if (record.marks.is_black_box() || !record.raw_data) return true;
  if (!record.surely_more_than_stuffing() && is_stuffing(record.raw_data.bytes())) {
    if (behind_sent_chains_) go_on_over_stuffing(record);
    return true;
  }
  const reading read = read_record(record);
  const char* const rule = follows_plainly(record, read) ? nullptr : rule_dropping(record, read);
  if (rule != nullptr) {
    drop(record, read, rule);
    return false;
  }
  note(record, read);
  return true;
}

void output_guard::drop(const saved_buffer& record, const reading& read, const char* rule) {
  ++dropped_;
  skipped_.note_dropped(record, recent_);
  if (read.member != nullptr && behind_sent_chains_) {
    const output_view output = view_of_output();
    if (chain_rules::follows_one_behind_sent(output, *read.member, record))
      note_behind_sent(output, *read.member, record, false, read.member->behind_sent_skipped);
  }
  const member_place* member = read.member;
  ULVO_LOG_INFO(log_module::failover) << "failover_group::send_data_list - dropped a copy of what was sent. pid="
                                      << record.marks << " last sent=" << (last_ ? last_->marks : packet_marks{})
                                      << " source=" << record.source_name() << " order=" << record.arrival_order
                                      << " member sent through=" << (member ? member->sent_through : 0)
                                      << " rule=" << rule << " dropped=" << dropped_;
}

// The commonest datagram: the next of a member whose known place went out last, its bytes new there and among what
// went out lately, its marks after the last sent's, with no loss, stall, replay or jump of the clock about it. Each
// test begins a rule below and makes it pass the record, so the rules are asked only where one fails: their code,
// asked of every datagram sent, would not stay in the processor's cache between passes.
ULVO_HOT inline bool output_guard::follows_plainly(const saved_buffer& record, const reading& read) const {
  const member_place* member = read.member;
  if (member == nullptr || !read.placing || !read.method_with_last || record.mark_guessed ||
      // sent_through; went_out_after and counted_behind_last_sent, whose known place went out last.
      record.arrival_order <= member->sent_through || member->matched_output != sent_count_ ||
      // behind_what_another_sent: it follows its member's copy of the last sent.
      member->last_sent_copy_order == 0 || record.arrival_order <= member->last_sent_copy_order ||
      member->placed_late || member->far_behind ||  // unplaced_while_behind, unproven_while_far_behind.
      // overdue_before_unmarked_sent; replays_what_went_out, of a table's copy out of its time.
      (unmarked_sent_ && unmarked_sent_from_ != member->source) || member->out_of_table_time(record.arrival_order) ||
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
const char* output_guard::rule_dropping(const saved_buffer& record, const reading& read) {
  const output_view output = view_of_output();
  if (const member_place* member = read.member) {
    if (record.arrival_order != 0 && record.arrival_order <= member->sent_through) return "sent_through";
    if (replays_.replays_what_went_out(output, *member, record, read)) {
      read.member->replayed_order = record.arrival_order;
      return "replays_what_went_out";
    }
    if (lies_behind_output(*member, record)) return "lies_behind_output";
    if (replay_rules::went_out_after(output, *member, record, read)) {
      note_behind_sent(output, *read.member, record, true, follows_what_was_passed_over(*member, record));
      return "went_out_after";
    }
    if (counted_behind_last_sent(output, *read.member, record)) return "counted_behind_last_sent";
    if (behind_what_another_sent(*member, record)) {
      note_behind_sent(output, *read.member, record, true, false);
      return "behind_what_another_sent";
    }
    if (replays_.met_before_last_sent(output, *member, record)) return "met_before_last_sent";
    if (sender_order_rules::before_senders_last(output, *member, record, latency_ms_)) return "before_senders_last";
    if (chain_rules::follows_one_behind_sent(output, *member, record)) return "follows_one_behind_sent";
    if (overdue_before_unmarked_sent(*member, record)) return "overdue_before_unmarked_sent";
    if (copy_rules::reached_long_before_last_sent(output, record, read, latency_ms_))
      return "reached_long_before_last_sent";
    if (unproven_while_far_behind(*member, record, read)) return "unproven_while_far_behind";
    if (unplaced_while_behind(*member, record)) return "unplaced_while_behind";
    if (chain_rules::came_before_last_by_its_clock(output, *member, record)) {
      chain_rules::note_before_last(output, *read.member, record);
      return "came_before_last_by_its_clock";
    }
    if (chain_rules::follows_one_before_last(output, *member, record)) return "follows_one_before_last";
  }
  if (lies_behind_sent(record, read.member, read)) return "lies_behind_sent";
  if (copies_.repeats_recent(output, record, read)) return "repeats_recent";
  if (read.member != nullptr && copy_rules::went_out_a_round_before_its_next(output, *read.member, record, read))
    return "went_out_a_round_before_its_next";
  if (copies_.repeats_last_filler(output, record, read)) return "repeats_last_filler";
  if (read.member != nullptr && copies_.repeats_filler_before_last(output, *read.member, record, read))
    return "repeats_filler_before_last";
  if (copy_rules::fills_gap_before_last(output, record, read)) return "fills_gap_before_last";
  if (read.member != nullptr && copy_rules::fills_gap_after_place(output, *read.member, record, read))
    return "fills_gap_after_place";
  if (read.member != nullptr && copy_rules::lies_where_last_does(output, *read.member, record, read))
    return "lies_where_last_does";
  if (older_than_remembered(record, read)) return "older_than_remembered";
  if (skipped_.lies_within(record, recent_)) {
    // Where its member lost nothing right before it, nothing went out after what was passed over but the datagram
    // that ends it, and the member's copy of that one came already, after it, what that member delivers next lies
    // there too (see chain_rules::follows_one_behind_sent). Without that copy, the member may have lost the one that
    // ends it unseen, and its next would go on from there.
    if (read.member != nullptr && record.last_after_loss < record.arrival_order && skipped_.ends_with_last(recent_) &&
        copy_of_last_sent_follows(*read.member, record)) {
      note_behind_sent(output, *read.member, record, true, true);
    }
    return "lies_within_skipped";
  }
  if (read.member != nullptr && copy_rules::before_its_copy_of_last_sent(output, *read.member, record, latency_ms_))
    return "before_its_copy_of_last_sent";
  if (read.member != nullptr && output.shortest_round_ms > latency_ms_ &&
      copies_.before_its_round_on(output, *read.member, record, read))
    return "before_its_round_on";
  return nullptr;
}

output_view output_guard::view_of_output() {
  return {.members = members_,
          .sightings = sightings_,
          .recent = recent_,
          .tables = tables_sent_,
          .last = last_ ? &*last_ : nullptr,
          .last_sent_source = last_sent_source_,
          .last_sent_order = last_sent_order_,
          .last_sent_after_loss = last_sent_after_loss_,
          .last_sent_lateness_ms = last_sent_lateness_ms_,
          .last_sent_reached_ms = last_sent_reached_ms_,
          .sent_count = sent_count_,
          .last_placed_sent_ms = last_placed_sent_ms_,
          .jump_back_at = jump_back_at_,
          .output_run = output_run_,
          .reached_fastest_ms = reached_fastest_ms_,
          .shortest_round_ms = shortest_round_ms_};
}

// What the rules below ask of a record more than once, read once; inline, as each is asked of every datagram sent.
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

// Another member delivered the same bytes a little before its copy of the datagram that went out last: the datagram
// lies before what went out, or is a copy of it, whichever member's copy went. As where the group's thread starved
// and a member stalled meanwhile: the level cannot tell where the datagrams of a streak lie that no mark places, and
// may send a later datagram of one member before them. A member's own order is the stream's, but only for bytes that
// come once in its window and went out once: tables and a short loop recur. Where a member lost the first of bytes
// that come round, its copy of them lies far from what went out; so only a few right before count. But where the
// output is late, by the record or by what went out last, its clock never went back, nobody sent those bytes, and no
// mark of its own places the record, so may one that came less than a loop's shortest round before: the group's
// thread starved and the output passed over a stretch, and a member that alone still held some of it hands it over
// now, its lateness making it look new where its own thread starved too. In order, the output never comes to a
// datagram that another member delivered before the one that went out last. Where its member had those bytes a round
// before too, only their times tell: where the output is late (see copy_rules::a_round_short_of_last_sent), and
// where the member that sent the last one had them in the same round (see had_by_sender_before_last_sent).
bool output_guard::behind_what_another_sent(const member_place& member, const saved_buffer& record) {
  if (record.arrival_order == 0 || !member.log) return false;
  // Its own member holds the last sent before it, as nearly always: it follows that.
  if (member.last_sent_copy_order != 0 && record.arrival_order > member.last_sent_copy_order) return false;
  const byte_view datagram = record.raw_data.bytes();
  if (!(record.place_read ? record.tells_place : tells_place(datagram))) return false;
  const std::uint64_t fingerprint = record.place_read ? record.fingerprint : place_fingerprint(datagram);
  const datagram_sightings::sightings_of seen = sightings_.look(fingerprint);
  const sighting* own = seen.find(member.place);
  if (own == nullptr || own->latest != record.arrival_order) return false;
  const bool output_behind = record.report_time != 0 && now_ms() - std::min(record.report_time, last_sent_arrival_ms_) >
                                                            latency_ms_ + copy_arrival_spread_ms;
  if (own->previous != 0)
    return (output_behind && copy_rules::a_round_short_of_last_sent(view_of_output(), member, record, *own, seen)) ||
           copy_rules::had_by_sender_before_last_sent(view_of_output(), member, record, fingerprint);
  const bool passed_over = output_behind && !record.is_placed() && jump_back_at_ == 0 && !recent_.empty() &&
                           recent_.last().tells_place && seen.find(output_place) == nullptr;
  return std::ranges::any_of(members_, [&](const member_place& other) {
    if (&other == &member || !other.log) return false;
    const sighting* copy = seen.find(other.place);
    if (copy == nullptr || copy->previous != 0 || copy->latest_rank > other.last_sent_copy_rank) return false;
    if (other.last_sent_copy_rank - copy->latest_rank <= just_before) return true;
    if (!passed_over) return false;
    // Sightings are read into one place's room: keep this one's time before reading another.
    const std::int64_t copy_ms = copy->latest_ms;
    const sighting* last_copy = sightings_.look(recent_.last().fingerprint).find(other.place);
    return last_copy != nullptr && last_copy->latest_rank == other.last_sent_copy_rank &&
           last_copy->latest_ms - copy_ms < 2 * latency_ms_ + shortest_loop_beyond_latency_ms;
  });
}

// Its member delivered the bytes of the last sent once in its window, and after the record in its order.
bool output_guard::copy_of_last_sent_follows(const member_place& member, const saved_buffer& record) {
  if (recent_.empty() || !recent_.last().tells_place) return false;
  const datagram_sightings::sightings_of seen = sightings_.look(recent_.last().fingerprint);
  const sighting* copy = seen.find(member.place);
  return copy != nullptr && copy->previous == 0 && copy->latest > record.arrival_order;
}

// Begins or goes on with a member's chain (see chain_rules::follows_one_behind_sent).
void output_guard::note_behind_sent(const output_view& output, member_place& member, const saved_buffer& record,
                                    bool anchors, bool in_skipped) {
  behind_sent_chains_ = true;
  chain_rules::note_behind_sent(output, member, record, anchors, in_skipped);
}

void output_guard::go_on_over_stuffing(const saved_buffer& record) {
  if (member_place* member = member_of(record.source)) chain_rules::go_on_over_stuffing(*member, record);
}

// What went out since the last placed datagram came from another member, and no mark placed it, as after a loss of
// that member's own: it tells its place only at its next PCR. This member is later than that one by more than the
// latency, so its copy of anything that the other had came after the other's was due, and what it alone has comes
// too late to go out in its time. Where it reached the fastest member no later than the last of those did, which
// came as late as its member's pace held it, or later by no more than its lateness may be measured short, it lies
// before them, as where the member ahead lost a burst that the slow one brings after what came next went out; or it
// is a copy of one of them; or it lies after them by less than that hold or the lateness of either is off, and the
// member ahead lost it too or had its own copy due long before.
// Neither its time nor its marks tell which, nor its count from its known place (the other's losses are unknown).
inline bool output_guard::overdue_before_unmarked_sent(const member_place& member, const saved_buffer& record) const {
  return last_ && last_->unmarked_arrival_ms && unmarked_sent_ && !unmarked_from_several_ &&
         unmarked_sent_from_ == last_sent_source_ && unmarked_sent_from_ != nullptr &&
         unmarked_sent_from_ != member.source && record.report_time != 0 &&
         record.lateness_ms - last_sent_lateness_ms_ > latency_ms_ &&
         record.arrival_at_fastest_ms() <=
             std::max(*last_->unmarked_arrival_ms, recent_.last().came_by_ms()) + lateness_shortfall_ms;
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
                                                    const reading& read) {
  if (!member.far_behind || !last_) return false;
  // Its known place, or its copy, is the last sent.
  const std::uint64_t last_sent_here =
      member.matched_output == sent_count_ ? member.sent_through : member.last_sent_copy_order;
  if (last_sent_here != 0 && record.arrival_order > last_sent_here && record.last_after_loss <= last_sent_here)
    return false;
  if (last_sent_here == 0 && replay_rules::follows_its_copy_then_of_last_sent(view_of_output(), member, record,
                                                                              reached_fastest_ms(sent_count_)))
    return false;
  if (replay_rules::counted_beyond_last_sent(view_of_output(), member, record)) return false;
  const std::optional<classification_method> method = read.method_with_last;
  if (!record.is_placed() || !method || !mark_earlier(*method, last_->marks[*method], record.marks[*method]))
    return true;
  // Datagrams without marks went out after the last placed one: it lies after them only from the packet ending them.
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
  member.placed_size = record.raw_data.size();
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
  if (!last_) return false;
  std::int64_t arrival_ms = record.arrival_at_fastest_ms();
  if (member != nullptr && member->placed_late)
    arrival_ms = std::min(arrival_ms, record.report_time - member->late_by_ms - latency_ms_);
  if (const std::optional<classification_method> method = read.method_with_last; method && !record.mark_guessed) {
    if (!last_->unmarked_arrival_ms || !follows_unmarked_sent(record))
      return lies_at_or_before(*method, record.marks[*method], arrival_ms, *last_);
    return lies_at_or_before(*method, record.marks[*method], arrival_ms, last_->at_last_placed());
  }
  // A packet without marks lies before a later one of its member's order: where that went out already, or lies
  // before what did, so does this one, as where a member that fell behind comes back after a loss with what the
  // others delivered long before. So does one whose mark stitching guessed, where stitching saw that later one in its
  // streak: as its time is not that one's, only the marks of the last placed datagram sent tell against it.
  if (record.marks.is_classified() && !(record.mark_guessed && record.precedes.is_classified())) return false;
  const packet_marks& later = record.precedes.is_classified() ? record.precedes : record.streak_ended_by;
  const std::optional<classification_method> method = common_method(later, last_->marks);
  return method &&
         lies_at_or_before(*method, later[*method], arrival_ms, record.mark_guessed ? last_->at_last_placed() : *last_);
}

// The datagrams without marks that went out after the last placed one came from the record's own member, and the
// record follows them in its order: it lies after them, whatever the times say. Where that member's thread starves
// again among them, they keep the spacing with which they came, which its pace by the next PCR does not, and so the
// record would seem to have reached it long before them.
bool output_guard::follows_unmarked_sent(const saved_buffer& record) const {
  return unmarked_sent_ && !unmarked_from_several_ && record.source != nullptr &&
         record.source == unmarked_sent_from_ && record.arrival_order > unmarked_sent_through_;
}

ULVO_HOT void output_guard::note(const saved_buffer& record, const reading& read) {
  const std::int64_t now = now_ms();
  if (breaks_output_run(record, read, now)) begin_output_run(record, read);
  note_place_in_output(record, read, now);
  last_sent_arrival_ms_ = std::max(last_sent_arrival_ms_, record.report_time);
  const placed_arrival place = placed_arrival::of(record);
  if (place.placed) last_placed_sent_ms_ = now;
  if (place.placed) {
    if (last_) {
      last_->advance_to(record);
    } else {
      begin_position(record);
    }
    unmarked_sent_ = false;
    unmarked_from_several_ = false;
    unmarked_sent_through_ = 0;
  } else if (last_) {
    note_unmarked_sent(record, read, place);
  }
  std::uint64_t fingerprint = 0;
  if (read.placing) fingerprint = fingerprint_of(record);
  tables_sent_.note_sent(record, read.placing, sent_count_);
  recent_.add({.datagram = record.raw_data,
               .place = place,
               .glance = read.glance,
               .tells_place = read.placing,
               .fingerprint = fingerprint,
               .source = record.source,
               .order = record.arrival_order,
               .held_ms = record.held_ms});
  last_sent_source_ = record.source;
  last_sent_order_ = record.arrival_order;
  last_sent_after_loss_ = record.last_after_loss;
  last_sent_lateness_ms_ = record.lateness_ms;
  last_sent_reached_ms_ = record.report_time != 0 ? record.arrival_at_fastest_ms() : 0;
}

void output_guard::begin_position(const saved_buffer& record) { last_ = stream_position::of(record); }

void output_guard::begin_output_run(const saved_buffer& record, const reading& read) {
  ++output_run_;
  if (!goes_back(record, read)) return;
  jump_back_at_ = sent_count_ + 1;
  // Between two jumps back, the stream went round a loop once at least.
  const std::int64_t reached_ms = record.report_time != 0 ? record.arrival_at_fastest_ms() : 0;
  if (reached_ms != 0 && jump_back_reached_ms_ != 0 && reached_ms > jump_back_reached_ms_) {
    const std::int64_t round_ms = reached_ms - jump_back_reached_ms_;
    shortest_round_ms_ = shortest_round_ms_ == 0 ? round_ms : std::min(shortest_round_ms_, round_ms);
  }
  jump_back_reached_ms_ = reached_ms;
}

void output_guard::note_unmarked_sent(const saved_buffer& record, const reading& read, const placed_arrival& place) {
  if (skipped_output::may_pass_over(record, read.placing)) note_passing_over(record);
  last_->note_unmarked(place.arrival_ms, record.streak_ended_by);
  if (unmarked_sent_ && unmarked_sent_from_ != record.source) unmarked_from_several_ = true;
  unmarked_sent_ = true;
  unmarked_sent_from_ = record.source;
  unmarked_sent_through_ = std::max(unmarked_sent_through_, record.arrival_order);
}

// Of a datagram that may pass over what it does not go on from, as it goes out: the output's sightings, which hold it
// already, tell whether its bytes went out before too since the clock last went back. Out of line, as few come here.
void output_guard::note_passing_over(const saved_buffer& record) {
  const sighting* out =
      sightings_.look(record.place_read ? record.fingerprint : place_fingerprint(record.raw_data.bytes()))
          .find(output_place);
  if (!recent_.empty() && (out == nullptr || out->previous == 0 || out->previous < jump_back_at_))
    skipped_.note_passing_over(record, recent_.last().datagram);
}

// The member that delivered it has now sent through it. Another member that delivered the same bytes once after its
// own known place, and right after it, has sent through its copy: after a loss a member goes on with what it
// receives next, but a member that was far ahead of what went out may hold bytes that come again, as tables do.
ULVO_HOT void output_guard::note_place_in_output(const saved_buffer& record, const reading& read, std::int64_t now) {
  constexpr std::uint64_t nearby = 3;
  constexpr std::int64_t path_jitter_ms = 50;
  const std::uint64_t position = ++sent_count_;
  member_place* from = read.member != nullptr ? read.member : member_joining(record);
  const bool placing = read.placing;
  std::uint64_t fingerprint = 0;
  if (placing) fingerprint = fingerprint_of(record);
  const std::uint64_t rank = placing ? ++sent_ranked_ : sent_ranked_;
  std::optional<datagram_sightings::sightings_of> seen;
  if (placing) {
    seen = sightings_.open(fingerprint);
    seen->find_all();
  }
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
    if (before == nullptr || !placed_where_sent_before(*from, record, own, *before)) [[likely]] {
      from->matched_output = position;
      from->exact_place_arrival_ms = record.report_time;
      from->sent_after_exact_place = 0;
      from->matched_rank = rank;
      from->matched_sent_ms = now;
    }
    from->placed_late = false;
    note_marks(*from, record, record.report_time);
  }
  if (!placing) return;
  const sighting& out = seen->add(output_place, position, rank, now);
  reached_fastest_ms_[static_cast<std::size_t>(position % reached_fastest_ms_.size())] =
      record.report_time != 0 ? record.arrival_at_fastest_ms() : 0;
  // The group's thread starved, so what goes out now came long ago, and the members went on receiving meanwhile: one
  // that was behind may hold a copy far past its known place, as may one whose own thread starved too.
  const bool output_late = now - record.report_time > latency_ms_ + starved_output_ms;
  for (member_place& member : members_) {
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
      place_by_round(member, *copy, record, position, rank, now);
      continue;
    }
    const bool in_a_run = member.last_match.follows(copy->latest_rank, rank);
    member.last_match = {.arrival_rank = copy->latest_rank, .output_rank = rank};
    // Or the member went on at once with what went out next, passing by what it had and nobody sent: then its copy
    // came no later after its known place than twice the time that the output took, as where its delay grows fast;
    // but not past a loss of its own with bytes that came round (see copy_rules::recurs_past_own_loss).
    const bool next_for_both =
        rank <= member.matched_rank + nearby &&
        copy->latest_ms - member.placed_arrival_ms <= 2 * (now - member.matched_sent_ms) + path_jitter_ms &&
        !copy_rules::recurs_past_own_loss(member, *copy, out);
    // Or its copy follows, in its order and in the output's alike, the last copy that it held of what went out: as
    // where it delivers copies of what went out, but before they went out. A member that fell far behind holds a run
    // of them, and nobody may send what it holds before; tables and loops recur, and tell no place.
    // Or, while the output is late, the bytes came once in its window and went out once in the output's: nothing
    // that recurs tells a place.
    const bool once_while_late = output_late && copy->previous == 0 && out.previous == 0;
    if ((copy->latest_rank <= member.placed_rank + nearby ||
         ((next_for_both || in_a_run) && !of_a_round_on(member, *copy, record)) || once_while_late) &&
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

// Out of line, for a member's own datagram has mostly not gone out before.
bool output_guard::placed_where_sent_before(member_place& member, const saved_buffer& record, const sighting* own,
                                            const sighting& sent) const {
  if (own == nullptr || own->latest != record.arrival_order || own->previous != 0 || sent.previous != 0 ||
      sent.latest < jump_back_at_ || (!record.is_placed() && sent.latest <= member.matched_output))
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
void output_guard::place_by_round(member_place& member, const sighting& copy, const saved_buffer& record,
                                  std::uint64_t position, std::uint64_t rank, std::int64_t now) {
  if (copy.latest_ms - copy.previous_ms >= 2 * latency_ms_ + shortest_loop_beyond_latency_ms &&
      std::abs(copy.latest_ms - record.report_time) <= about_then_ms() && !places_too_far(member, copy, position)) {
    place(member, copy, position, rank, now);
    member.placed_late = false;
    note_marks(member, record, copy.latest_ms);
  }
}

}  // namespace ulvo
