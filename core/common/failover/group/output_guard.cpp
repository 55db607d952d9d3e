#include "failover/group/output_guard.h"

#include <algorithm>
#include <utility>

#include "failover/group/chain_rules.h"
#include "failover/group/past_own_loss_rules.h"
#include "failover/group/round_passed_over.h"
#include "failover/group/table_replays.h"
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
      placer_(latency_ms_, log_capacity()) {}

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
    keep_orders_of_last_sent();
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
  placer_.take_arrivals(members_, sightings_, output_count(), now);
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

ULVO_HOT bool output_guard::admit(const saved_buffer& record) {
  if (record.marks.is_black_box() || !record.raw_data) return true;
  if (!record.surely_more_than_stuffing() && is_stuffing(record.raw_data.bytes())) {
    go_on_over_stuffing(record);
    return true;
  }
  const reading read = read_record(record);
  const char* rule = nullptr;
  if (!follows_plainly(record, read)) {
    if (read.member != nullptr && record.knows_rate_by_member()) read.member->rate_told = record.rate_told;
    rule = rule_dropping(record, read);
  }
  if (rule != nullptr) {
    drop(record, read, rule);
    return false;
  }
  note(record, read);
  return true;
}

void output_guard::drop(const saved_buffer& record, const reading& read, const char* rule) {
  ++dropped_;
  skipped_.note_dropped(record, recent_, known_place_of(read.member));
  if (read.member != nullptr && behind_sent_chains_) {
    const output_view output = view_of_output();
    if (chain_rules::follows_one_behind_sent(output, *read.member, record))
      note_behind_sent(output, *read.member, record, false);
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
      record.arrival_order <= member->passed_round_through ||  // round_passed_over::lies_in.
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
    if (round_passed_over::lies_in(*member, record)) return "in_round_passed_over";
    if (replays_.replays_what_went_out(output, *member, record, read)) {
      read.member->replayed_order = record.arrival_order;
      return "replays_what_went_out";
    }
    if (lies_behind_output(*member, record)) return "lies_behind_output";
    if (replay_rules::went_out_after(output, *member, record, read)) {
      note_behind_sent(output, *read.member, record, true);
      return "went_out_after";
    }
    if (counted_behind_last_sent(output, *read.member, record)) return "counted_behind_last_sent";
    if (behind_what_another_sent(*member, record)) {
      note_behind_sent(output, *read.member, record, true);
      return "behind_what_another_sent";
    }
    if (chain_rules::copies_one_behind_sent(output, *member, record)) {
      note_behind_sent(output, *read.member, record, true);
      return "copies_one_behind_sent";
    }
    if (met_before_last_sent(output, *read.member, record)) return "met_before_last_sent";
    if (sender_order_rules::before_senders_last(output, *member, record, latency_ms_)) return "before_senders_last";
    if (sender_order_rules::before_senders_next(output, *member, record, read.placing, latency_ms_))
      return "before_senders_next";
    if (chain_rules::follows_one_behind_sent(output, *member, record)) return "follows_one_behind_sent";
    if (overdue_before_unmarked_sent(*member, record, read)) return "overdue_before_unmarked_sent";
    if (before_held_unmarked_streak(*member, record, read)) {
      note_behind_sent(output, *read.member, record, true);
      return "before_held_unmarked_streak";
    }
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
  if (lies_behind_sent(record, read.member, read) &&
      (read.member == nullptr || (!past_own_loss_rules::follows_last_sent_at_another(output, *read.member, record) &&
                                  !follows_place_in_senders_run(*read.member, record))))
    return "lies_behind_sent";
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
  if (skipped_.lies_within(record, recent_, known_place_of(read.member))) {
    // Where its member lost nothing right before it, nothing went out after what was passed over but the datagram
    // that ends it, and the member's copy of that one came already, after it, what that member delivers next lies
    // there too (see chain_rules::follows_one_behind_sent). Without that copy, the member may have lost the one that
    // ends it unseen, and its next would go on from there.
    if (read.member != nullptr && record.last_after_loss < record.arrival_order && skipped_.ends_with_last(recent_) &&
        copy_of_last_sent_follows(*read.member, record)) {
      note_behind_sent(output, *read.member, record, true);
    }
    return "lies_within_skipped";
  }
  if (read.member != nullptr && past_own_loss_rules::lies_past_own_loss_at_place(output, skipped_, *read.member, record,
                                                                                 known_place_of(read.member))) {
    skipped_.go_on_from(record);
    return "past_own_loss_at_place";
  }
  if (read.member != nullptr && copy_rules::before_its_copy_of_last_sent(output, *read.member, record, latency_ms_))
    return "before_its_copy_of_last_sent";
  if (read.member != nullptr && output.shortest_round_ms > latency_ms_ &&
      copies_.before_its_round_on(output, *read.member, record, read))
    return "before_its_round_on";
  if (tables_sent_.lies_before_last_by_paired_table(record, sent_count_)) return "before_last_by_paired_table";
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
          .last_sent_goes_on_from_own = last_sent_went_on_from_own(),
          .last_sent_after_loss = last_sent_after_loss_,
          .last_sent_lateness_ms = last_sent_lateness_ms_,
          .last_sent_reached_ms = last_sent_reached_ms_,
          .last_sent_came_no_sooner_ms = handed_over_late_.earliest_arrival_ms(last_sent_reached_ms_),
          .sent_count = sent_count_,
          .last_placed_sent_ms = last_placed_sent_ms_,
          .jump_back_at = jump_back_at_,
          .output_run = output_run_,
          .reached_fastest_ms = placer_.reached_fastest(),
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

// Its member's exact known place went out, and since then only datagrams that the member that sent the last one
// delivered right after its own copy of that place, losing nothing between: they are all that the stream holds between
// the two. The record follows that place in its own member's order and is none of them, so it lies after the last
// sent, however its time places it: as where a member whose thread stalled hands over its backlog at once, and its
// pace can only tell the earliest that it had each datagram of it that no mark places.
bool output_guard::follows_place_in_senders_run(const member_place& member, const saved_buffer& record) {
  if (record.arrival_order == 0 || record.arrival_order <= member.sent_through || member.matched_output == 0 ||
      member.matched_output > sent_count_ || record.breaks_continuity)
    return false;
  const std::size_t back = sent_count_ - member.matched_output;
  if (back >= recent_.size() || !recent_.before_last(back).tells_place) return false;
  if (!(record.place_read ? record.tells_place : tells_place(record.raw_data.bytes()))) return false;
  const member_place* sender = back == 0 ? &member : member_of(last_sent_source_);
  if (sender == nullptr || (back != 0 && sender == &member)) return false;
  const std::optional<std::uint64_t> run_from = copy_of_exact_place(member, *sender, back);
  if (!run_from || (back != 0 && !sent_in_one_run_since(*sender, *run_from, back))) return false;
  const datagram_sightings::sightings_of seen = sightings_.look(fingerprint_of(record));
  if (seen.find(output_place) != nullptr) return false;
  if (back == 0) return true;
  const sighting* at_sender = seen.find(sender->place);
  return at_sender == nullptr || at_sender->latest > last_sent_order_;
}

// Where the member's known place is the very datagram that went out `back` datagrams before the last, which it and
// `other` each delivered once in their windows: the arrival order of other's copy.
std::optional<std::uint64_t> output_guard::copy_of_exact_place(const member_place& member, const member_place& other,
                                                               std::size_t back) {
  const datagram_sightings::sightings_of seen = sightings_.look(recent_.before_last(back).fingerprint);
  const sighting* own = seen.find(member.place);
  if (own == nullptr || own->previous != 0 || own->latest != member.sent_through) return std::nullopt;
  const sighting* copy = seen.find(other.place);
  if (copy == nullptr || copy->previous != 0) return std::nullopt;
  return copy->latest;
}

// Whether the last `back` datagrams that went out all came from the member that sent the last, which delivered them
// after its datagram of arrival order `from`, losing nothing.
bool output_guard::sent_in_one_run_since(const member_place& sender, std::uint64_t from, std::size_t back) const {
  for (std::size_t each = 0; each < back; ++each) {
    if (recent_.before_last(each).source != sender.source) return false;
  }
  if (!sender.notes) return false;
  const auto& notes = *sender.notes;
  auto note = std::ranges::upper_bound(notes, from, {}, &arrival_note::order);
  if (note == notes.begin() || std::prev(note)->order != from) return false;
  for (; note != notes.end() && note->order <= last_sent_order_; ++note) {
    if (note->lost_before || note->breaks_continuity) return false;
  }
  return true;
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
                                    bool anchors) {
  behind_sent_chains_ = true;
  chain_rules::note_behind_sent(output, member, record, anchors);
}

// Where the stuffing is its member's next after the last sent, which came from it too, or after the stuffing that it
// delivered right after that one, as where a member hands over null datagrams between two of its own: it goes on with
// the run of stuffing after the last sent, or begins one. The run goes on for nearly all stuffing, and is asked first.
// An order of 0, which tells none, follows none: orders count from 1 and never run round.
inline void output_guard::note_stuffing_after_last_sent(const saved_buffer& record) {
  if (record.source != last_sent_source_) return;
  if (stuffing_run_.after_sent == sent_count_) {
    if (record.arrival_order == stuffing_run_.next_order) stuffing_run_.next_order = record.arrival_order + 1;
  } else if (record.arrival_order == last_sent_order_ + 1) {
    note_stuffing_run(sent_count_, record.arrival_order + 1);
  }
}

void output_guard::go_on_over_stuffing(const saved_buffer& record) {
  note_stuffing_after_last_sent(record);
  member_place* member = member_of(record.source);
  if (member == nullptr) return;
  if (record.arrival_order != 0 && record.arrival_order == std::max(member->sent_through, member->stuffing_through) + 1)
    member->stuffing_through = record.arrival_order;
  if (behind_sent_chains_) chain_rules::go_on_over_stuffing(*member, record);
}

// A copy of the member's own datagram that went out tells nothing: its own datagrams place it as they go out. Nor does
// one of a datagram that no longer counts among what went out lately, or that tells a place by its bytes.
void output_guard::note_released_copy(const released_datagram& copy) {
  member_place* member = member_of(copy.source);
  if (member == nullptr || copy.copied_source == copy.source) return;
  for (std::size_t back = 0; back < recent_.size(); ++back) {
    const sent_datagram& sent = recent_.before_last(back);
    if (sent.source != copy.copied_source || sent.order != copy.copied_order) continue;
    if (sent.tells_place) return;
    if (copy.by_marks) {
      placer_.note_marked_copy(*member, copy, sent_count_ - back);
    } else {
      placer_.note_released_copy(*member, copy, sent_count_ - back);
    }
    return;
  }
}

void output_guard::step_chain_over(const released_datagram& released) {
  member_place* member = member_of(released.source);
  if (member != nullptr && chain_rules::goes_on_over_released(*member, released))
    chain_rules::note_released(view_of_output(), *member, released);
}

// What went out since the last placed datagram came from another member, and no mark placed it, as after a loss of
// that member's own: it tells its place only at its next PCR. This member is later than that one by more than the
// latency, so its copy of anything that the other had came after the other's was due, and what it alone has comes
// too late to go out in its time. Where it reached the fastest member no later than the last of those did, which
// came as late as its member's pace held it, or later by no more than its lateness may be measured short, it lies
// before them, as where the member ahead lost a burst that the slow one brings after what came next went out; or it
// is a copy of one of them; or it lies after them by less than that hold or the lateness of either is off, and the
// member ahead lost it too or had its own copy due long before.
// Neither its time nor its marks tell which, nor its count from its known place (the other's losses are unknown),
// unless its own marks lie at or after a packet that all of them preceded in their member's order.
inline bool output_guard::overdue_before_unmarked_sent(const member_place& member, const saved_buffer& record,
                                                       const reading& read) const {
  const std::optional<classification_method> method = read.method_with_last;
  return last_ && last_->unmarked_arrival_ms && unmarked_sent_ && !unmarked_from_several_ &&
         !(method && record.is_placed() && last_->lies_after_unmarked(*method, record.marks[*method])) &&
         unmarked_sent_from_ == last_sent_source_ && unmarked_sent_from_ != nullptr &&
         unmarked_sent_from_ != member.source && record.report_time != 0 &&
         record.lateness_ms - last_sent_lateness_ms_ > latency_ms_ &&
         record.arrival_at_fastest_ms() <=
             std::max(*last_->unmarked_arrival_ms, recent_.last().came_by_ms()) + lateness_shortfall_ms;
}

// What went out since the last placed datagram came from one other member, without marks, from a streak that its
// member delivered whole up to the datagram that ends it (see unmarked_held_to_). A datagram that lies before that end
// by its own marks lies at or after the first of them only as one of that streak, which that member delivered; where it
// never delivered these bytes, the datagram lies before what went out, however its time looks, as where that member
// lost a burst and came back with filler, which tells no place, and a member whose thread starved hands over the burst
// late, its last datagrams within the spread of copies of the filler's time. Its member's next datagrams drop with it
// as a chain (see chain_rules.h). It rests on each member marking its losses, as the sequence numbers of its packets
// tell them.
inline bool output_guard::before_held_unmarked_streak(const member_place& member, const saved_buffer& record,
                                                      const reading& read) {
  if (!last_ || !last_->unmarked_arrival_ms || !unmarked_sent_ || unmarked_from_several_ ||
      unmarked_sent_from_ == member.source || !record.is_placed())
    return false;
  const std::optional<classification_method> method = common_method(record.marks, unmarked_held_to_);
  if (!method || !mark_earlier(*method, record.marks[*method], unmarked_held_to_[*method])) return false;
  if (!read.placing) return filler_before_held_unmarked_streak(member, record);
  const auto sender = std::ranges::find(members_, unmarked_sent_from_, &member_place::source);
  return sender != members_.end() && sightings_.look(fingerprint_of(record)).find(sender->place) == nullptr;
}

// Filler data, which tells no place by its bytes: they come round a few datagrams on, and no sighting keeps them. Its
// copy at the member that sent is filler data too, and where the last of what that member's streak brought as filler
// data went out, so did all of it: a datagram that lies within the streak is a copy of one that went out, and one
// before it lies before what went out. Either way it comes too late. Its marks cannot tell that it lies before the end
// of the streak, as across a jump back of the clock; its member's order can. That member's known place lies at or
// before what went out, so before that end; where it lost nothing from there to its only copy of the end's bytes
// since, it delivered all that lies between, so that copy lies at or before the end, and a datagram that it delivered
// before that copy lies before it too. Neither the sender's silence nor a jump of the clock moves that order. Where
// its latest copy of those bytes was of a later round, the one before it would be its copy of the end itself, which
// came about when the end reached the member that sent and which the window holds; a copy that it handed over again
// out of its place tells nothing.
bool output_guard::filler_before_held_unmarked_streak(const member_place& member, const saved_buffer& record) {
  if (unmarked_end_order_ == 0 || member.sent_through == 0 || record.arrival_order <= member.sent_through ||
      record.breaks_continuity || !member.notes || member.notes->empty() ||
      member.notes->front().order > member.sent_through)
    return false;
  const member_place* sender = member_of(unmarked_sent_from_);
  const arrival_note* end = sender != nullptr ? noted_at(*sender, unmarked_end_order_) : nullptr;
  if (end == nullptr) return false;
  const sighting* copy = sightings_.look(end->fingerprint).find(member.place);
  if (copy == nullptr || copy->latest <= record.arrival_order || copy->previous > member.sent_through) return false;
  const arrival_note* own = noted_at(member, copy->latest);
  return own != nullptr && !own->breaks_continuity &&
         !member.losses_past_place.lost_between(*member.notes, member.sent_through, copy->latest);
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

// Whether the record is its member's next after its known place, or after the stuffing that it delivered right after
// that place, which went out unread: nothing of its own lies between that place and the record.
inline bool output_guard::is_next_past_stuffing(const member_place& member, const saved_buffer& record) {
  return record.arrival_order == std::max(member.sent_through, member.stuffing_through) + 1;
}

// Its member's copies of what went out came seconds after, as where its thread starved and it handed over all it
// held at once: its level knew nothing of what it held meanwhile, and may have sent later datagrams of the others
// before one that this member alone had. Its order and the count of what went out since cannot tell such a datagram
// from new data, nor can marks that stitching guessed, and its time lies within milliseconds of what went out. So
// until its place shows again (a datagram of its own goes out by its own marks, or a copy that reached it after it
// was last seen so late goes out from another), only those pass that its marks place after the last sent, or that
// follow, with nothing lost between, its known place or its own copy where that is the last sent, or that come right
// after that place past a loss of its own, also where its stuffing that went out unread lies between, or whose bytes
// another member delivered once, after its own copy of the last sent (see
// past_own_loss_rules::follows_last_sent_at_another). What drops had come too late to go out in its time, or nearly so.
inline bool output_guard::unproven_while_far_behind(const member_place& member, const saved_buffer& record,
                                                    const reading& read) {
  if (!member.far_behind || !last_) return false;
  // Its known place, or its copy, is the last sent. A loss right after its known place only puts the record further on.
  const std::uint64_t last_sent_here =
      member.matched_output == sent_count_ ? member.sent_through : member.last_sent_copy_order;
  if (last_sent_here != 0 && record.arrival_order > last_sent_here &&
      (record.last_after_loss <= last_sent_here ||
       (member.matched_output == sent_count_ && is_next_past_stuffing(member, record))))
    return false;
  if (last_sent_here == 0 &&
      replay_rules::follows_its_copy_then_of_last_sent(view_of_output(), member, record,
                                                       placer_.reached_fastest_ms(sent_count_, sent_count_)))
    return false;
  if (replay_rules::counted_beyond_last_sent(view_of_output(), member, record)) return false;
  if (past_own_loss_rules::follows_last_sent_at_another(view_of_output(), member, record)) return false;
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
  // Where its member held it, its time is only the earliest that it can have come, and the latest is what places it
  // after unmarked ones sent. Not across a jump back of the clock: there the earliest is what shows a late datagram of
  // the earlier run, handed over by a member that starved for seconds.
  if (!last_->run_before_jump) arrival_ms += record.held_ms;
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
  // Only where the output goes on from another member, over a loop.
  if (shortest_round_ms_ != 0 && read.placing && last_sent_source_ != nullptr && last_sent_source_ != record.source)
      [[unlikely]]
    round_passed_over::note_going_out(view_of_output(), members_, record, read.placing, latency_ms_);
  // The fingerprint, where it tells a place, is mostly read already by its member's thread.
  const std::uint64_t fingerprint = read.placing ? fingerprint_of(record) : 0;
  ++sent_count_;
  member_place* from = read.member != nullptr ? read.member : member_joining(record);
  placer_.note_sent(members_, from, sightings_, record, read.placing, fingerprint, output_count(), now);
  last_sent_arrival_ms_ = std::max(last_sent_arrival_ms_, record.report_time);
  const placed_arrival place = placed_arrival::of(record);
  if (place.placed) last_placed_sent_ms_ = now;
  if (rare_checks_due_) [[unlikely]]
    note_rare_checks(record, read, place.placed);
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
  tables_sent_.note_sent(record, read.placing, sent_count_);
  recent_.add({.datagram = record.raw_data,
               .place = place,
               .glance = read.glance,
               .tells_place = read.placing,
               .came_after_hand_over_ms = record.came_after_hand_over_ms,
               .fingerprint = fingerprint,
               .source = record.source,
               .order = record.arrival_order,
               .held_ms = record.held_ms});
  last_sent_source_ = record.source;
  last_sent_order_ = record.arrival_order;
  last_sent_after_loss_ = record.last_after_loss;
  last_sent_lateness_ms_ = record.lateness_ms;
  const std::int64_t reached_ms = record.report_time != 0 ? record.arrival_at_fastest_ms() : 0;
  if (record.handed_over_unheld_after_pause()) [[unlikely]]
    note_handed_over_late(reached_ms);
  last_sent_reached_ms_ = reached_ms;
}

// Its time is when its member handed it over, which may be seconds after it came: it came no sooner than the datagram
// that went out before it, at the earliest that one came, as through the rest of a starved member's backlog.
void output_guard::note_handed_over_late(std::int64_t reached_ms) {
  const std::int64_t before_ms = handed_over_late_.earliest_arrival_ms(last_sent_reached_ms_);
  if (reached_ms != 0 && before_ms != 0)
    handed_over_late_ = {.arrival_ms = reached_ms, .came_no_sooner_ms = std::min(reached_ms, before_ms)};
}

// Every run begins after the last sent, where the next datagram sent may go on from it past a loss.
void output_guard::note_stuffing_run(std::uint64_t after_sent, std::uint64_t next_order) {
  if (stuffing_run_.after_sent != after_sent) stuffing_run_before_ = stuffing_run_;
  stuffing_run_ = {.after_sent = after_sent, .next_order = next_order};
  rare_checks_due_ = true;
}

// The arrival order at its member with which the datagram sent before the last went on, when the last went out: the
// next after it, or after the stuffing that went on from it.
std::uint64_t output_guard::own_next_order_before_last_sent() const {
  const std::uint64_t before = sent_count_ - 1;
  if (stuffing_run_.after_sent == before) return stuffing_run_.next_order;
  if (stuffing_run_before_.after_sent == before) return stuffing_run_before_.next_order;
  return recent_.before_last(1).order + 1;
}

// Whether the last sent went on from its member's datagram sent before it: nothing of the member's lay between the two
// but stuffing, which went out unread. Asked only where a rule needs it, which spares every datagram sent the
// comparison.
bool output_guard::last_sent_went_on_from_own() const {
  if (recent_.size() < 2 || recent_.before_last(1).source != last_sent_source_ || last_sent_order_ == 0) return false;
  return last_sent_order_ == own_next_order_before_last_sent();
}

// Where a member is watched again, the datagrams sent from it forget their orders there: those of the last two sent,
// which the member's stuffing and last_sent_went_on_from_own still ask, are kept as runs of stuffing that end there.
void output_guard::keep_orders_of_last_sent() {
  if (sent_count_ == 0) return;
  if (sent_count_ >= 2) {
    const stuffing_run before{.after_sent = sent_count_ - 1, .next_order = own_next_order_before_last_sent()};
    if (stuffing_run_.after_sent == sent_count_) {
      stuffing_run_before_ = before;
    } else {
      stuffing_run_ = before;
    }
  }
  if (stuffing_run_.after_sent != sent_count_) note_stuffing_run(sent_count_, last_sent_order_ + 1);
}

void output_guard::begin_position(const saved_buffer& record) { last_ = stream_position::of(record); }

void output_guard::begin_output_run(const saved_buffer& record, const reading& read) {
  ++output_run_;
  if (!goes_back(record, read)) return;
  jump_back_at_ = sent_count_ + 1;
  // Between two jumps back, the stream went round a loop once at least. So it did at the jump itself, by the time that
  // passed since the last placed datagram sent and by how far the clock went back: where the output had passed over
  // the beginning of a round and the clock went back only a little, the time between the two jumps is a fraction of a
  // round, and the rules that weigh copies by it would then hold nothing a round apart.
  const std::int64_t reached_ms = record.report_time != 0 ? record.arrival_at_fastest_ms() : 0;
  if (reached_ms != 0 && jump_back_reached_ms_ != 0 && reached_ms > jump_back_reached_ms_) {
    const std::int64_t round_ms = std::max(reached_ms - jump_back_reached_ms_, went_round_at_jump_ms(record, read));
    shortest_round_ms_ = shortest_round_ms_ == 0 ? round_ms : std::min(shortest_round_ms_, round_ms);
  }
  jump_back_reached_ms_ = reached_ms;
}

// How far the stream went round at a jump back of the clock to the record: the time since the last placed datagram
// sent reached the fastest member, and the clock's way back from that one; 0 where either time is unknown.
std::int64_t output_guard::went_round_at_jump_ms(const saved_buffer& record, const reading& read) const {
  const std::optional<classification_method> method = read.method_with_last;
  if (!method || last_->arrival_ms == 0 || record.report_time == 0) return 0;
  return record.arrival_at_fastest_ms() - last_->arrival_ms -
         stream_ms_between(*method, last_->marks[*method], record.marks[*method]);
}

void output_guard::note_unmarked_sent(const saved_buffer& record, const reading& read, const placed_arrival& place) {
  if (skipped_output::may_pass_over(record, read.placing, went_on_over_own_stuffing_past_loss(record)))
    note_passing_over(record);
  if (!last_->unmarked_arrival_ms) {
    unmarked_held_to_ = record.precedes.is_classified() ? record.streak_ended_by : packet_marks{};
    unmarked_end_order_ = 0;
  }
  // Only of the streak that the first began, as the end that it carries tells: another member's tells nothing.
  if (record.streak_end_after != 0 && (!unmarked_sent_ || record.source == unmarked_sent_from_)) {
    const std::optional<classification_method> method = common_method(record.streak_ended_by, unmarked_held_to_);
    if (method && record.streak_ended_by[*method] == unmarked_held_to_[*method])
      unmarked_end_order_ = record.arrival_order + record.streak_end_after;
  }
  last_->note_unmarked(place.arrival_ms, record.streak_ended_by, record.precedes);
  if (unmarked_sent_ && unmarked_sent_from_ != record.source) unmarked_from_several_ = true;
  unmarked_sent_ = true;
  unmarked_sent_from_ = record.source;
  unmarked_sent_through_ = std::max(unmarked_sent_through_, record.arrival_order);
}

// Whether the record goes on over stuffing from the last sent, which its member delivered, having lost something since
// that one: all that it delivered between came after that loss and was stuffing. The datagram count is already raised
// for the record.
bool output_guard::went_on_over_own_stuffing_past_loss(const saved_buffer& record) const {
  return record.source == last_sent_source_ && record.last_after_loss > last_sent_order_ &&
         stuffing_run_.after_sent + 1 == sent_count_ && stuffing_run_.next_order == record.arrival_order;
}

// The checks of a datagram going out that only a few need, as rare_checks_due_ tells, in their order: where skipped_
// awaits counters, whether this one tells of them; and where it is placed by its own marks and its member lost
// something since the last sent, whether it passed over that loss.
void output_guard::note_rare_checks(const saved_buffer& record, const reading& read, bool placed) {
  if (skipped_.awaits_counters()) skipped_.note_going_out(record);
  rare_checks_due_ = skipped_.awaits_counters();
  if (placed && record.last_after_loss > last_sent_order_) note_placed_after_loss(record, read);
}

// A datagram that its own marks place, sent after a loss of its member's since the last sent: where that member sent
// the last and only stuffing went out between, it passed over what the member lost (see skipped_output::may_pass_over).
void output_guard::note_placed_after_loss(const saved_buffer& record, const reading& read) {
  if (went_on_over_own_stuffing_past_loss(record) && skipped_output::may_pass_over(record, read.placing, true))
    note_passing_over(record);
}

// Of a datagram that may pass over what it does not go on from, as it goes out: the output's sightings, which hold it
// already, tell whether its bytes went out before too in this round. Out of line, as few come here.
void output_guard::note_passing_over(const saved_buffer& record) {
  const sighting* out =
      sightings_.look(record.place_read ? record.fingerprint : place_fingerprint(record.raw_data.bytes()))
          .find(output_place);
  if (!recent_.empty() && !skipped_output::went_out_this_round(out, jump_back_at_, shortest_round_ms_)) {
    skipped_.note_passing_over(record, recent_, sent_count_);
    if (skipped_.awaits_counters()) rare_checks_due_ = true;
  }
}

bool output_guard::followed_a_round_before(std::uint64_t fingerprint, std::uint64_t before, std::int64_t at_ms) const {
  return table_replays::followed_a_round_before(members_, shortest_round_ms_, fingerprint, before, at_ms);
}

}  // namespace ulvo
