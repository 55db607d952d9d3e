#include "failover/merging/compound_stream.h"

#include <algorithm>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "failover/merging/method_deduction.h"
#include "failover/merging/source_choice.h"
#include "failover/packets/arrival_log.h"
#include "failover/packets/datagrams.h"
#include "foundation/code_layout.h"
#include "foundation/log/log.h"

namespace ulvo {
namespace {

// A pass comes every millisecond, and has rounds enough to catch up on five.
constexpr std::int64_t backlog_per_pass_ms = 5;
constexpr std::int64_t min_rounds_per_pass = 5;
constexpr std::int64_t min_queue_datagrams = 3;
constexpr std::int64_t timeout_after_waiting_ms = 1000;

constexpr std::string_view sending = "compound_stream::send_next_packets_impl - ";
constexpr std::string_view gathering = "compound_stream::gather_packets_from_candidates - ";

void healthy_only_if(bool condition, level_output& output) { output.healthy = output.healthy && condition; }

bool is_connected(const compound_stream_candidate_status* status) {
  return status != nullptr && status->is_connected();
}

// Until the method is known, for at most a latency after the level began. Apart from the rounds that come after.
ULVO_RARELY_RUN bool wait_for_method(const candidate_set& candidates, level_output& output) {
  healthy_only_if(candidates.any_candidate_connected(), output);
  return false;
}

// Where the level begins to merge, its candidates' latencies are taken at once. Apart from the rounds of merging.
ULVO_RARELY_RUN void start_merging(candidate_set& candidates) { candidates.update_latencies(); }

}  // namespace

compound_stream::compound_stream(failover_settings settings)
    : settings_(std::move(settings)),
      created_ms_(now_ms()),
      candidates_(settings_.latency_ms),
      sent_(settings_.bitrate) {}

ULVO_HOT bool compound_stream::work(level_output& output, std::string_view locked_id) {
  ULVO_LOG_DEBUG(log_module::failover) << "compound_stream::work - started. id=" << settings_.name;
  meter_.sample_bitrate(now_ms());
  const std::int64_t rounds = std::max(min_rounds_per_pass, datagrams_in(backlog_per_pass_ms, effective_bitrate()));

  const std::lock_guard lock(lock_);
  if (awaited_) [[unlikely]]
    settle_awaited(true);
  if (left_at_place_) [[unlikely]]
    send_left_at_place(output, locked_id);
  if (merging_) candidates_.update_latencies();
  if (deduced_ && !(deduced_->by_classifiers_alone && candidates_.classification_as_seen())) deduced_.reset();
  bool busy = true;
  // A packet from a place in doubt ends the pass, so that the guard's verdict comes before the next one is chosen.
  for (std::int64_t round = 0; busy && round < rounds && !awaited_; ++round)
    busy = send_next_packets_impl(output, locked_id);
  output.state = state_;
  output.awaits_verdict = awaited_.has_value();
  return busy;
}

void compound_stream::learn_verdict(bool went_out) {
  const std::lock_guard lock(lock_);
  if (awaited_) settle_awaited(went_out);
}

// A dropped packet leaves the level where it was, and the other candidates' packets at its place go on offer. Its
// member's count is off until its next PCR, so it runs clean again from here, and the others come first. So does one
// after another member's open streak, whatever the guard dropped it for: it did not go out, and counted as sent, its
// marks and bytes would let go of what the streak's member holds at them and before, which may be the very datagram
// due, and its member would pass for the one of the last sent, whose next packets nothing doubts. Those stay in doubt
// so, each one the guard's to judge. Stuffing from there goes out unread, and its marks tell no more of where the
// streak ended, so it leaves the level there too.
void compound_stream::settle_awaited(bool went_out) {
  const saved_buffer record = *std::exchange(awaited_, std::nullopt);
  const bool was_left = std::exchange(awaited_was_left_, false);
  if (awaited_doubt_ == doubt::spare) {
    std::optional<saved_buffer> spare = stitcher_.take_spare(record.source, record.arrival_order);
    if (went_out) {
      note_sent(record.source != nullptr ? find_status(candidates_.all(), *record.source) : nullptr, record);
    } else if (spare) {
      ULVO_LOG_INFO(log_module::failover) << "compound_stream::learn_verdict - a held copy dropped, another member's "
                                             "goes next. pid="
                                          << record.marks << " id=" << settings_.name;
      left_at_place_ = std::move(spare);
    }
    return;
  }
  if (went_out) {
    if (awaited_doubt_ == doubt::after_open_streak && record.raw_data && is_stuffing(record.raw_data.bytes())) return;
    note_sent(record.source != nullptr ? find_status(candidates_.all(), *record.source) : nullptr, record);
    if (awaited_doubt_ == doubt::place && !was_left && merging_) keep_what_follows_at_place(record);
    return;
  }
  ULVO_LOG_INFO(log_module::failover) << "compound_stream::learn_verdict - packet from a place in doubt dropped. pid="
                                      << record.marks << " id=" << settings_.name;
  if (record.source == nullptr) return;
  if (compound_stream_candidate_status* source = find_status(candidates_.all(), *record.source))
    source->clean_run_start_ms = now_ms();
}

// Where the packet sent from a place in doubt went out, it was new, but which of the two miscounted is still open: if
// its member did, counting in a copy of stuffing that it handed over again, its packet is the one before the place's
// own, and the other candidate's, with the bytes of the place, comes next. Taken as sent there, that one would be lost.
// So it goes next where it tells a place, its own member delivered the last datagram sent that tells one as the last
// before it that does, losing nothing since, and its continuity counters go on from what went out. A copy that a member
// hands over again shows neither, and stuffing and filler data, which tell no place, cannot show it.
void compound_stream::keep_what_follows_at_place(const saved_buffer& sent) {
  const std::uint32_t last_place = place_tag(sent_.last_place());
  if (last_place == 0) return;
  compound_stream_candidate_status* other = other_bytes_at_place_of(candidates_.all(), sent);
  if (other == nullptr) return;
  const saved_buffer& next = *other->current();
  if (!next.place_read || !next.tells_place || next.lost_since_previous_place || next.previous_place != last_place ||
      !sent_.is_continued_by(next))
    return;
  ULVO_LOG_INFO(log_module::failover) << "compound_stream::learn_verdict - the packet of " << other->id()
                                      << " at the place in doubt goes next. pid=" << sent.marks
                                      << " id=" << settings_.name;
  left_at_place_ = other->take_current();
}

// Also from a place in doubt, so that a copy that the guard drops is not counted as sent; it ends the pass. Not where
// the group was locked to a candidate meanwhile.
void compound_stream::send_left_at_place(level_output& output, std::string_view locked_id) {
  saved_buffer record = *std::exchange(left_at_place_, std::nullopt);
  if (!locked_id.empty()) return;
  compound_stream_candidate_status* source =
      record.source != nullptr ? find_status(candidates_.all(), *record.source) : nullptr;
  send_packet(source, std::move(record), output, doubt::place);
  awaited_was_left_ = awaited_.has_value();
}

ULVO_HOT bool compound_stream::send_next_packets_impl(level_output& output, std::string_view locked_id) {
  ULVO_LOG_DEBUG(log_module::failover) << sending << "saved_buffer::s_objects=" << saved_buffer::s_objects()
                                       << " stiched queue size=" << stitcher_.queue().size();
  const std::int64_t now = now_ms();
  if (!stitcher_.queue().empty() && (!stitcher_.open_loss() || !gives_back_all_past_open_loss()) &&
      (stitcher_.taken_alone_ms() == 0 || !gives_back_rest_taken_alone(now)))
    return send_from_stitched_queue(output);

  const bool buffering = settings_.mode != failover_mode::failover_only;
  const bool decided = deduce_method();
  if (!decided && buffering && now - created_ms_ <= settings_.latency_ms) return wait_for_method(candidates_, output);
  const bool was_merging = std::exchange(merging_, decided && locked_id.empty() && may_merge(now));
  if (merging_ && !was_merging) start_merging(candidates_);

  const level_round round{.settings = settings_,
                          .candidates = candidates_.all(),
                          .method = method_,
                          .now = now,
                          .effective_bitrate = effective_bitrate(),
                          .bitrate_measured_whole = meter_.measured_whole_second(),
                          .mean_datagram_bytes = meter_.mean_datagram_bytes(),
                          .released = &output.released};
  output.released.at_output(output.packets.size());
  // Without buffering, a fetch would throw away the very packet that the switch has found.
  const bool keeps_current_packets = std::exchange(just_switched_, false) && !buffering;
  if (!keeps_current_packets) dropped_packets_ += fetch_packets_from_candidates(round, sent_, merging_);

  if (merging_) return send_merged(round, output);
  return locked_id.empty() ? send_from_selected(round, output) : send_from_locked(round, locked_id, output);
}

// What the candidates' classifiers tell changes on their members' threads: once a pass is soon enough, and only where
// it has changed.
ULVO_OUT_OF_LINE void compound_stream::deduce_anew() {
  candidates_.see_classification();
  deduced_ = deduce_best_classification_method(candidates_.all(), settings_);
}

bool compound_stream::deduce_method() {
  if (!deduced_) [[unlikely]]
    deduce_anew();
  const deduction& deduced = *deduced_;
  method_ = deduced.method;
  if (deduced.outcome == deduction_outcome::nothing_in_common) {
    state_ = {.status = connection_state::offline, .error = data_error::multiple_sources_detected};
  }
  return deduced.outcome == deduction_outcome::decided;
}

ULVO_HOT bool compound_stream::may_merge(std::int64_t now) const {
  const bool mode_allows = settings_.mode == failover_mode::merge_all ||
                           (settings_.mode == failover_mode::merge_rtp && method_ == classification_method::rtp);
  return mode_allows && (candidates_.comparator()->identical() || (merging_ && depends_on_silent_candidate(now)));
}

// The verdict lapses two or three seconds after a member dies. With a longer latency its last packets are still
// queued then, and following it alone to their end would leave a gap.
ULVO_HOT bool compound_stream::depends_on_silent_candidate(std::int64_t now) const {
  return std::ranges::any_of(candidates_.all(), [&](const auto& entry) {
    const compound_stream_candidate_status& status = entry.second;
    return status.candidate->rates().is_silent(now) &&
           (status.queue().size() > 0 || status.id() == sent_.previous_source());
  });
}

// A streak that one member held alone goes into the stitched queue in that member's own order, in front of everything:
// no other member had anything to weigh it against. Where its rest still waits to be due and another member, which had
// nothing then, has handed over since, that one may hold what lies before the rest, as a member whose thread was held
// hands over its backlog at once. Nothing of the rest has gone out: where a mark ends it, which places it against what
// the other handed over, it goes back to the front of its member's queue, in its order, and the pass weighs the two.
// Unmarked to its end, it would only be passed over for the other's marked datagrams. Apart from the send, as the
// queue seldom holds a streak taken alone.
bool compound_stream::gives_back_rest_taken_alone(std::int64_t now) {
  std::deque<saved_buffer>& queue = stitcher_.queue();
  const saved_buffer& front = queue.front();
  compound_stream_candidate_status* owner =
      front.source != nullptr ? find_status(candidates_.all(), *front.source) : nullptr;
  if (owner == nullptr || owner->age_with_latency(front, now) >= settings_.latency_ms ||
      !queue.back().marks.is_classified_by(method_))
    return false;
  const std::int64_t taken_ms = stitcher_.taken_alone_ms();
  const bool another_handed_over = std::ranges::any_of(candidates_.all(), [&](const auto& entry) {
    const compound_stream_candidate_status& status = entry.second;
    const saved_buffer* first = status.queue().front();
    return &status != owner && status.role != candidate_role::set_aside && first != nullptr &&
           first->report_time + std::max<std::int64_t>(first->held_ms, 0) > taken_ms;
  });
  if (!another_handed_over) return false;
  ULVO_LOG_DEBUG(log_module::failover) << sending << "giving back " << queue.size()
                                       << " packets of a streak taken alone, as another member handed over since. "
                                          "packet source="
                                       << *front.source;
  // From the last, so that the first is the queue's front again.
  for (auto record = queue.rbegin(); record != queue.rend(); ++record) owner->queue().put_back({&*record, 1});
  stitcher_.clear();
  return true;
}

namespace {

// Whether the member holds, between its copies of one of `before_loss` and of one of the stitched queue's datagrams
// from `from_loss_on` to `queue_end`, a datagram with more than null packets that is none of those: a member delivers
// in the stream's order, so the stream had it there, and the queue lacks it.
bool brings_what_queue_lacks(const compound_stream_candidate_status& member, std::span<const buffer_ptr> before_loss,
                             std::deque<saved_buffer>::const_iterator from_loss_on,
                             std::deque<saved_buffer>::const_iterator queue_end) {
  const auto is_copy = [](const saved_buffer& record, const buffer_ptr& datagram) {
    return std::ranges::equal(record.content().bytes(), datagram.bytes());
  };
  bool past_before = false;
  bool lacking = false;
  bool brings = false;
  member.queue().look_while([&](const saved_buffer& record) {
    if (is_stuffing(record.content().bytes())) return true;
    if (std::ranges::any_of(before_loss, [&](const buffer_ptr& datagram) { return is_copy(record, datagram); })) {
      past_before = true;
      lacking = false;
      return true;
    }
    if (!past_before) return true;
    if (std::any_of(from_loss_on, queue_end,
                    [&](const saved_buffer& queued) { return is_copy(record, queued.content()); })) {
      brings = lacking;
      return false;
    }
    lacking = true;
    return true;
  });
  return brings;
}

}  // namespace

// The stitched queue went on across a loss that every streak shared, as the continuity counters told that it held
// nothing with payload; a packet that keeps its counter, as one that carries the clock reference alone, may still have
// been there. Where a member that held nothing then, as one whose thread stalled, has handed over since, and the first
// datagram after the loss has not gone out, that one and what follows go back to their members, in their order, to be
// stitched again with what the member handed over: the rest waits to be due all the same. Not where a member would
// then offer first a datagram with marks of the method other than that first one, which would go out by its marks
// before what the others hold without. True where it gave back all that the queue held.
bool compound_stream::gives_back_all_past_open_loss() {
  const open_shared_loss& open = *stitcher_.open_loss();
  std::deque<saved_buffer>& queue = stitcher_.queue();
  const auto first_after = std::ranges::find_if(queue, [&](const saved_buffer& record) {
    return record.source == open.source && record.arrival_order == open.arrival_order;
  });
  if (first_after == queue.end()) {
    stitcher_.forget_open_loss();
    return false;
  }
  const auto handed_over = std::ranges::find_if(open.awaited, [&](const std::string* id) {
    const compound_stream_candidate_status* status = find_status(candidates_.all(), *id);
    const saved_buffer* first = status != nullptr ? status->queue().front() : nullptr;
    return first != nullptr && status->role != candidate_role::set_aside &&
           first->report_time + std::max<std::int64_t>(first->held_ms, 0) > open.at_ms;
  });
  if (handed_over == open.awaited.end()) return false;
  if (!brings_what_queue_lacks(*find_status(candidates_.all(), **handed_over), open.before_loss, first_after,
                               queue.end()) ||
      static_cast<std::size_t>(queue.end() - first_after) != open.marks_before.size()) {
    stitcher_.forget_open_loss();
    return false;
  }
  std::vector<const std::string*> owners;
  for (auto record = first_after; record != queue.end(); ++record) {
    if (record->source == nullptr || find_status(candidates_.all(), *record->source) == nullptr) {
      stitcher_.forget_open_loss();
      return false;
    }
    if (std::ranges::find(owners, record->source) != owners.end()) continue;
    owners.push_back(record->source);
    const packet_marks& own = open.marks_before[static_cast<std::size_t>(record - first_after)].marks;
    if (record != first_after && own.is_classified_by(method_)) {
      stitcher_.forget_open_loss();
      return false;
    }
  }
  ULVO_LOG_DEBUG(log_module::failover) << sending << "giving back " << queue.end() - first_after
                                       << " packets that follow a loss of every streak, as a member that held nothing "
                                          "handed over since. id="
                                       << settings_.name;
  // Stitching gave them marks of its own, which count on from where it placed them.
  for (auto record = first_after; record != queue.end(); ++record) {
    const open_shared_loss::own_marks& own = open.marks_before[static_cast<std::size_t>(record - first_after)];
    record->marks = own.marks;
    record->mark_guessed = own.guessed;
  }
  std::vector<saved_buffer> taken_back = stitcher_.take_back_from(first_after);
  // From the last, so that each member's first is its queue's front again.
  for (auto record = taken_back.rbegin(); record != taken_back.rend(); ++record)
    find_status(candidates_.all(), *record->source)->queue().put_back({&*record, 1});
  return queue.empty();
}

bool compound_stream::send_from_stitched_queue(level_output& output) {
  std::deque<saved_buffer>& queue = stitcher_.queue();
  saved_buffer& record = queue.front();
  if (record.source == nullptr) {
    queue.pop_front();
    ++dropped_packets_;
    return true;
  }

  compound_stream_candidate_status* source = find_status(candidates_.all(), *record.source);
  const std::int64_t now = now_ms();
  const std::int64_t age = source != nullptr ? source->age_with_latency(record, now) : record.age_ms(now);
  if (age < settings_.latency_ms) {
    ULVO_LOG_DEBUG(log_module::failover) << sending
                                         << "postponing send from stitched queue. Buffer age (with latency)=" << age
                                         << " detected latency="
                                         << age - (source != nullptr ? source->age_ms(record, now) : record.age_ms(now))
                                         << " packet source=" << *record.source;
    healthy_only_if(is_connected(source), output);
    return false;
  }
  ULVO_LOG_DEBUG(log_module::failover) << sending
                                       << "sending buffer from stitched queue. Remaining=" << queue.size() - 1
                                       << " packets. packet source=" << *record.source;
  const std::string* const sent_source = record.source;
  const std::uint64_t sent_order = record.arrival_order;
  send_packet(source, std::move(record), output,
              stitcher_.has_spare(sent_source, sent_order) ? doubt::spare : doubt::none);
  queue.pop_front();
  stitcher_.went_out(sent_source, sent_order, [&](const left_out_copy& left) { note_copy_left_out(left, output); });
  return true;
}

// Where the datagram that went out is the latest sent, the member's copy of it is its latest copy of what was sent;
// the group's last check hears of it where it is filler data.
void compound_stream::note_copy_left_out(const left_out_copy& left, level_output& output) {
  if (left.filler) {
    output.released.at_output(output.packets.size());
    output.released.note_copy(left.copy);
  }
  const sent_history::sender sender = sent_.sender_of(sent_.sent_generation());
  if (sender.source != left.copy.copied_source || sender.arrival_order != left.copy.copied_order) return;
  compound_stream_candidate_status* member = find_status(candidates_.all(), *left.copy.source);
  if (member != nullptr && left.copy.arrival_order > member->last_copy.arrival_order)
    member->last_copy = {.arrival_order = left.copy.arrival_order, .sent = sent_.sent_generation()};
}

ULVO_RARELY_RUN void compound_stream::prepare_stitcher(const level_round& round) {
  if (!stitcher_.is_prepared()) {
    ULVO_LOG_WARNING(log_module::failover)
        << sending
        << "detected MPEG-TS packets without RTP headers, preparing stitching mechanism. stream=" << settings_.name;
  }
  stitcher_.prepare(round);
}

ULVO_HOT bool compound_stream::send_merged(const level_round& round, level_output& output) {
  if (round.method == classification_method::ts_content && !stitcher_.fits(round)) [[unlikely]]
    prepare_stitcher(round);

  const gathered_packets gathered = gather_packets_from_candidates(round, sent_);
  const gathering_result result = put_in_order(round, gathered);
  if (result == gathering_result::ready) return send_from_best(round, gathered, output);

  healthy_only_if(candidates_.any_candidate_connected(), output);
  if (result == gathering_result::nothing) return bridge_lack_of_packets(round, output);
  switcher_.end_wait();
  return result == gathering_result::stitched;
}

ULVO_HOT compound_stream::gathering_result compound_stream::put_in_order(const level_round& round,
                                                                         const gathered_packets& gathered) {
  // Without sequence numbers, one candidate that is alone in offering a packet may as well have miscounted. But a
  // member whose path slows down, so that it is held by its pace, may hold no more than a few packets yet, and
  // stitching those with the others' later ones would leave them out: where its packet is the very one after the last
  // one sent, by its mark and its continuity counters or in its member's own order, it goes as it is.
  const bool by_content = round.method != classification_method::rtp;
  const compound_stream_candidate_status* lone = gathered.earliest.size() == 1 ? gathered.earliest.front() : nullptr;
  const bool disputed = by_content && lone != nullptr && gathered.classified > 1 && !is_slowed_and_next(*lone);
  const bool only_unclassified = gathered.classified == 0 && gathered.unclassified > 0;
  const bool streaks_compete =
      only_unclassified ? gathered.unclassified > 1
                        : by_content && gathered.unclassified > 0 && may_skip_unclassified(gathered, round, sent_);
  if (disputed || streaks_compete || only_unclassified) {
    if (const std::optional<gathering_result> settled =
            settle_competition(round, gathered, {.disputed = disputed, .streaks_compete = streaks_compete}))
      return *settled;
  }
  if (!gathered.earliest.empty() && gathered.earliest_age_ms < settings_.latency_ms) {
    ULVO_LOG_DEBUG(log_module::failover) << gathering << "earliest packet too early, waiting...  lowest id="
                                         << gathered.earliest_marks << " time in buffer=" << gathered.earliest_age_ms
                                         << " id=" << settings_.name;
    return gathering_result::too_early;
  }

  ULVO_LOG_DEBUG(log_module::failover) << gathering << "returning with " << gathered.earliest.size()
                                       << " candidate packets. stream id=" << settings_.name;
  return gathered.earliest.empty() && gathered.black_boxes == 0 ? gathering_result::nothing : gathering_result::ready;
}

bool compound_stream::is_slowed_and_next(const compound_stream_candidate_status& lone) const {
  return lone.candidate->held_by_ms() > lone.shared_hold_ms &&
         (sent_.is_followed_directly_by(*lone.current()) || sent_.is_next_of_its_member(*lone.current()));
}

std::optional<compound_stream::gathering_result> compound_stream::settle_competition(const level_round& round,
                                                                                     const gathered_packets& gathered,
                                                                                     competition among) {
  const bool only_unclassified = gathered.classified == 0 && gathered.unclassified > 0;
  if ((among.disputed || among.streaks_compete) && !stitcher_.is_prepared()) return drop_for_lack_of_stitcher();
  keep_current_packets_apart(round.candidates);

  if (among.streaks_compete && stitcher_.stitch_unclassified_streaks(round, sent_)) return gathering_result::stitched;
  if (among.disputed && stitcher_.resolve_dispute(round, sent_)) return gathering_result::stitched;
  if (only_unclassified) {
    if (!among.streaks_compete && stitcher_.take_single_unclassified_streak(round, sent_, gathered.unclassified_source))
      return gathering_result::stitched;
    if (gathered.unclassified_too_early) return gathering_result::too_early;
  }
  return std::nullopt;
}

compound_stream::gathering_result compound_stream::drop_for_lack_of_stitcher() {
  ULVO_LOG_WARNING(log_module::failover)
      << gathering << "stitching mechanism activated, but stitching object is not prepared. Dropping packets. stream="
      << settings_.name;
  ++dropped_packets_;
  return gathering_result::nothing;
}

ULVO_HOT bool compound_stream::send_from_best(const level_round& round, const gathered_packets& gathered,
                                              level_output& output) {
  const source_choice choice = evaluate_candidates(round, gathered, sent_);
  compound_stream_candidate_status* best = choice.source;
  if (best == nullptr) {
    update_level_state(round.now);
    healthy_only_if(candidates_.any_candidate_connected(), output);
    ULVO_LOG_WARNING(log_module::failover) << sending << "candidates evaluation failed. id=" << settings_.name;
    return false;
  }

  if (best->role != candidate_role::set_aside) best->role = candidate_role::preferred;
  ULVO_LOG_DEBUG(log_module::failover) << sending << "preferred source=" << best->id() << " id=" << settings_.name;
  const doubt in_doubt = choice.place_in_doubt || sent_.follows_unmarked() ? doubt_about(choice, round) : doubt::none;
  send_current(*best, output, in_doubt);
  update_level_state(round.now);
  state_.status = connection_state::connected;
  ULVO_LOG_DEBUG(log_module::failover) << sending << "sent packet with pid=" << sent_.last_marks()
                                       << " id=" << settings_.name;
  return true;
}

compound_stream::doubt compound_stream::doubt_about(const source_choice& choice, const level_round& round) const {
  if (choice.place_in_doubt) return doubt::place;
  return sent_.follows_open_streak_of_another(*choice.source->current(), round.method) ? doubt::after_open_streak
                                                                                       : doubt::none;
}

bool compound_stream::send_from_locked(const level_round& round, std::string_view locked_id, level_output& output) {
  const auto report = [&](std::string_view event) {
    ULVO_LOG_DEBUG(log_module::failover) << sending << "locked candidate" << event << ". id=" << settings_.name
                                         << " locked candidate=" << locked_id;
  };
  compound_stream_candidate_status* source = select_locked_source(round, locked_id);
  const saved_buffer* packet = source != nullptr ? source->current() : nullptr;
  const bool sends = packet != nullptr && is_due(*source, round.now);
  if (sends) {
    report(", packet sent");
    send_current(*source, output);
  } else if (packet != nullptr) {
    ULVO_LOG_DEBUG(log_module::failover) << sending << "locked candidate, packet too early. id=" << settings_.name
                                         << " locked candidate=" << locked_id << " report time=" << packet->report_time
                                         << " detected latency=" << source->latency_ms
                                         << " delta ms=" << source->age_with_latency(*packet, round.now);
  } else {
    report(source != nullptr ? ", no packet yet" : " not on priority");
  }
  update_level_state(round.now);
  return sends;
}

bool compound_stream::send_from_selected(const level_round& round, level_output& output) {
  compound_stream_candidate_status* source = select_source(round, sent_);
  if (source == nullptr || source->current() == nullptr) {
    ULVO_LOG_DEBUG(log_module::failover) << sending << "streams not identical, buffer not ready. Last candidate="
                                         << sent_.previous_source();
    healthy_only_if(candidates_.any_candidate_connected(), output);
    return bridge_lack_of_packets(round, output);
  }

  const saved_buffer& packet = *source->current();
  const std::int64_t age = source->age_with_latency(packet, round.now);
  const int mode = static_cast<int>(settings_.mode);
  if (!is_due(*source, round.now)) {
    ULVO_LOG_DEBUG(log_module::failover) << sending << "streams not identical, buffer from selected stream ("
                                         << source->id() << ") comes too soon, not sent yet. pid=" << packet.marks
                                         << " report time=" << packet.report_time
                                         << " detected latency=" << source->latency_ms << " delta ms=" << age
                                         << " mode=" << mode;
    healthy_only_if(source->is_connected(), output);
    return false;
  }
  ULVO_LOG_DEBUG(log_module::failover) << sending << "streams not identical, buffer from selected stream ("
                                       << source->id() << ") scheduled; pid=" << packet.marks
                                       << " delta_time_ms=" << age << " stream latency=" << source->latency_ms
                                       << " report time=" << packet.report_time << " mode=" << mode;
  send_current(*source, output);
  update_level_state(round.now);
  return true;
}

bool compound_stream::bridge_lack_of_packets(const level_round& round, level_output& output) {
  const stream_switcher::advice advice = switcher_.handle_lacking_packets(round);
  if (advice == stream_switcher::advice::wait) {
    if (!merging_)
      ULVO_LOG_DEBUG(log_module::failover)
          << sending << "streams not identical, packet too early. Last candidate=" << sent_.previous_source();
    return false;
  }
  if (advice == stream_switcher::advice::send_from_switch_source) {
    compound_stream_candidate_status* source = switcher_.switch_source(round);
    send_current(*source, output);
    return true;
  }

  const compound_stream_candidate_status* selected = find_status(round.candidates, sent_.previous_source());
  just_switched_ = switcher_.attempt_stream_switch(round, sent_);
  if (just_switched_) {
    const log_level level = merging_ ? log_level::info : log_level::debug;
    ULVO_LOG(level, log_module::failover) << sending << "streams switched. id=" << settings_.name;
    return true;
  }
  ULVO_LOG_INFO(log_module::failover) << sending << "streams switch failed. id=" << settings_.name;
  update_level_state(round.now);
  if (!merging_) healthy_only_if(is_connected(selected), output);
  return false;
}

ULVO_HOT bool compound_stream::is_due(const compound_stream_candidate_status& source, std::int64_t now) const {
  return settings_.mode == failover_mode::failover_only ||
         source.age_with_latency(*source.current(), now) >= settings_.latency_ms;
}

// `source` is null for a stitched packet whose candidate has gone.
void compound_stream::send_packet(compound_stream_candidate_status* source, saved_buffer record, level_output& output,
                                  doubt in_doubt) {
  output.packets.push_back(std::move(record));
  send_last_in_output(source, output, in_doubt);
}

ULVO_HOT void compound_stream::send_current(compound_stream_candidate_status& source, level_output& output,
                                            doubt in_doubt) {
  source.take_current_into(output.packets);
  send_last_in_output(&source, output, in_doubt);
}

// The packet is noted as sent where it lies in the output.
ULVO_HOT void compound_stream::send_last_in_output(compound_stream_candidate_status* source, level_output& output,
                                                   doubt in_doubt) {
  saved_buffer& record = output.packets.back();
  if (!record.content()) {
    ULVO_LOG_ERROR(log_module::failover) << " compound_stream::send_packet buffer is null. id=" << settings_.name
                                         << " this=" << this;
    output.packets.pop_back();
    return;
  }
  output.released.sent_from(record.source);
  meter_.count(record.content().bytes().size());
  record.lateness_ms = source != nullptr ? source->lateness_of(record) : 0;
  if (!took_mark_of_next(source, record)) {
    if (in_doubt != doubt::none) [[unlikely]] {
      awaited_ = record;
      awaited_doubt_ = in_doubt;
    } else {
      note_sent(source, record);
    }
  }
  switcher_.end_wait();
  if (source == nullptr) return;
  healthy_only_if(source->is_connected(), output);
  ++source->packets_sent;
}

// A datagram that went out is its member's own copy of it: filler data that the member delivered after it with the
// bytes of it or of one sent before is the next round of them, and what the member had between the two lies after it.
// Inline where a datagram goes out, which it does at nearly every pass.
[[gnu::always_inline]] inline void compound_stream::note_sent(compound_stream_candidate_status* source,
                                                              const saved_buffer& record) {
  const std::uint64_t generation = sent_.sent_generation();
  sent_.note_sent(record, method_, source != nullptr ? source->latest_copy() : sent_history::member_copy{});
  if (source == nullptr || sent_.sent_generation() == generation ||
      record.arrival_order <= source->last_copy.arrival_order)
    return;
  source->last_copy = {.arrival_order = record.arrival_order, .sent = sent_.sent_generation()};
}

// A datagram that its member handed over again, whose counters went on by chance, is marked as the stream's next one,
// which its member then brings unmarked, its counters taking this one for out of its place; the group's guard drops
// this one. Counted as sent, its mark would clear another member's copy of the next one as sent too, and nobody would
// send it: the level stays where it was, and a copy of one that did go out is the guard's to drop. Inline where a
// datagram goes out, as the note of it is.
[[gnu::always_inline]] inline bool compound_stream::took_mark_of_next(const compound_stream_candidate_status* source,
                                                                      const saved_buffer& record) {
  if (source == nullptr || !record.is_placed() || !source->candidate->was_out_of_place(record.arrival_order))
    return false;
  const saved_buffer* next = source->queue().front();
  return next != nullptr && next->arrival_order == record.arrival_order + 1 && next->takes_previous_out_of_place &&
         !next->marks.is_classified();
}

void compound_stream::update_level_state(std::int64_t now) {
  if (switcher_.time_waited_ms(now) > timeout_after_waiting_ms) {
    state_ = {.status = connection_state::connecting, .error = data_error::timeout};
  } else if (candidates_.take_new_overflows()) {
    state_.error = data_error::overflow;
  } else {
    state_ = {.status = connection_state::connected, .error = data_error::none};
  }
}

void compound_stream::add_candidate(std::shared_ptr<compound_stream_candidate> candidate) {
  const std::lock_guard lock(lock_);
  candidates_.add(std::move(candidate));
}

void compound_stream::remove_candidate(const std::string& component_id) {
  const std::lock_guard lock(lock_);
  if (!candidates_.remove(component_id)) return;
  sent_.forget_datagrams();
  stitcher_.clear();
}

std::shared_ptr<compound_stream_candidate> compound_stream::find_candidate(std::string_view component_id) const {
  const std::lock_guard lock(lock_);
  const auto found = candidates_.all().find(component_id);
  return found != candidates_.all().end() ? found->second.candidate : nullptr;
}

std::size_t compound_stream::candidate_count() const {
  const std::lock_guard lock(lock_);
  return candidates_.all().size();
}

std::optional<std::size_t> compound_stream::get_candidate_comparator_id(const std::string& component_id) {
  const std::lock_guard lock(lock_);
  const std::optional<std::size_t> slot = candidates_.assign_slot(component_id);
  if (!slot) {
    ULVO_LOG_WARNING(log_module::general)
        << "compound_stream::get_candidate_comparator_id - too many candidate streams active. id=" << settings_.name;
  }
  return slot;
}

std::int64_t compound_stream::effective_bitrate() const {
  const std::int64_t peak = meter_.peak_bitrate();
  return peak == 0 ? settings_.bitrate : std::min(peak + peak / 5, settings_.bitrate);
}

// Not by the effective bitrate: a queue keeps its size, and the peak so far may be that of a mere part of a second.
std::int64_t compound_stream::min_queue_bytes() const {
  return std::max(settings_.bitrate * settings_.latency_ms / (8 * ms_per_second), min_queue_datagrams * datagram_bytes);
}

void compound_stream::get_candidate_statistics(candidate_statistics_map& out) const {
  const std::lock_guard lock(lock_);
  candidates_.get_statistics(out);
}

level_counters compound_stream::counters() const {
  const std::lock_guard lock(lock_);
  return {.stitched_packets = stitcher_.stitched_packets(),
          .dropped_packets = dropped_packets_,
          .candidate_overflows = candidates_.overflows()};
}

void compound_stream::reset_statistics() {
  meter_.reset();
  const std::lock_guard lock(lock_);
  candidates_.reset_statistics();
  stitcher_.reset_statistics();
  dropped_packets_ = 0;
}

}  // namespace ulvo
