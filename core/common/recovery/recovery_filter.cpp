#include "recovery/recovery_filter.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "foundation/code_layout.h"
#include "foundation/log/log.h"
#include "foundation/time/clock.h"
#include "recovery/fec/receiver_fec.h"

namespace ulvo {
namespace {

constexpr uint32_t max_changed_latency_ms = 120'000;

// An in-order packet leaves at once, for the output queue to delay, unless it is this early.
constexpr uint64_t max_packets_early = 16'384;
constexpr int64_t max_early_ms = 20'000;
// A stamp this far in the future is not worth waiting for.
constexpr int32_t implausible_lead = ticks_90khz_per_second;

// An "odd" packet has the top bit of its sequence number flipped, and follows the last one closely in time.
constexpr int32_t odd_packet_distance = -32'768;
constexpr int32_t odd_packet_window = 50 * ticks_90khz_per_ms;

constexpr uint32_t comfortable_attempts = 32;
constexpr uint32_t min_interval_to_double_ms = 10;
constexpr int64_t quick_repeats_per_interval = 9;

recovery_settings effective_settings(recovery_settings settings) {
  if (settings.high_bitrate || !receiver_fec::supports(settings.fec_type)) {
    settings.fec_type = 0;
    settings.fec_wait_ms = 0;
  }
  return settings;
}

std::unique_ptr<receiver_fec> make_fec_receiver(const recovery_settings& settings) {
  if (settings.fec_type == 0) return nullptr;
  return std::make_unique<receiver_fec>(fec_receiver_settings{.type = static_cast<packet_type>(settings.fec_type),
                                                              .pool = settings.fec_pool,
                                                              .max_packet_size = settings.max_packet_size});
}

uint32_t newer_stamp(std::optional<uint32_t> known, uint32_t stamp) {
  return known && stamp_distance(*known, stamp) > 0 ? *known : stamp;
}

}  // namespace

recovery_filter::recovery_filter(recovery_filter_handler* handler, const recovery_settings& settings,
                                 std::unique_ptr<const sequencer_interface> numbering)
    : state_{.handler = handler,
             .settings = effective_settings(settings),
             .numbering = std::move(numbering),
             .latency = {settings, now_90khz()}},
      retransmissions_(now_90khz()),
      fec_(make_fec_receiver(state_.settings)) {
  ULVO_LOG_DEBUG(log_module::packets) << "recovery_filter::recovery_filter - this=" << this
                                      << " nulls=" << settings.nulls << " fixed_delay=" << settings.fixed_delay
                                      << " max_store=" << state_.store.max_span() << " high=" << settings.high_bitrate;
  ULVO_LOG_INFO(log_module::packets) << "recovery_filter::recovery_filter - this=" << this
                                     << " max_latency=" << settings.max_latency_ms
                                     << " interval=" << settings.interval_ms
                                     << " fec_type=" << int{state_.settings.fec_type}
                                     << " sources=" << request_credit::filters_alive()
                                     << " locked=" << request_credit::filters_out_of_credit()
                                     << " max_store=" << state_.store.max_span();
}

recovery_filter::~recovery_filter() {
  ULVO_LOG_INFO(log_module::packets) << "recovery_filter::~recovery_filter - sources="
                                     << request_credit::filters_alive() - 1
                                     << " locked=" << request_credit::filters_out_of_credit() << " this=" << this;
}

bool recovery_filter::put(const buffer_ptr& packet, uint32_t stream_time, int64_t now, int64_t* round_trip) {
  return accept(packet, nullptr, stream_time, now, round_trip);
}

bool recovery_filter::put(buffer_ptr&& packet, uint32_t stream_time, int64_t now, int64_t* round_trip) {
  return accept(packet, &packet, stream_time, now, round_trip);
}

// After the store has taken over `owned`, `packet`, which is the same handle, is empty.
bool recovery_filter::accept(const buffer_ptr& packet, buffer_ptr* owned, uint32_t stream_time, int64_t now,
                             int64_t* round_trip) {
  if (round_trip) *round_trip = 0;
  ever_put_ = true;
  const byte_view bytes = packet.bytes();
  const packet_kind kind = classify(bytes);
  const bool retransmitted = kind == packet_kind::retransmitted;
  state_.credit.on_packet(retransmitted);
  if (retransmitted || kind == packet_kind::parity) feed_fec(packet);
  if (kind == packet_kind::parity) return true;

  const uint32_t unwrapped_sequence = state_.numbering->get_sequence(bytes);
  arrival incoming{.packet = packet,
                   .owned = owned,
                   .kind = kind,
                   .sequence = state_.numbering->wrap(unwrapped_sequence),
                   .stamp = packet_stamp(bytes)};
  ULVO_LOG_DEBUG(log_module::packets) << "recovery_filter::put - seq=" << incoming.sequence << " arq=" << retransmitted
                                      << " size=" << bytes.size() << " this=" << this;
  const bool resent = retransmitted || kind == packet_kind::late_progressive;
  if (resent) retransmissions_.add(packet.offset() + static_cast<uint32_t>(bytes.size()));

  // While its gap is still open, a progressive packet takes its place in the store however it was sent.
  const bool passed_already = state_.settings.progressive ? unwrapped_sequence < state_.store.next()
                                                          : kind == packet_kind::late_progressive ||
                                                                (!first_put_ && repairs_passed_gap(incoming.sequence));
  if (!first_put_ && passed_already) {
    remove_request(incoming.sequence);
    ULVO_LOG_DEBUG(log_module::packets) << "recovery_filter::put - recovered progressive; seq=" << incoming.sequence
                                        << " expected=" << state_.store.next();
    return !state_.settings.deliver_late_progressive;
  }
  if (!admit(incoming)) return true;

  const bool filled_gap = store(incoming);  // may empty `packet`
  const std::optional<request_entry> request = remove_request(incoming.sequence);
  if (!resent && kind != packet_kind::rebuilt) {
    planner_.on_fresh_packet({incoming.sequence, incoming.stamp}, stream_time, now);
    if (request) ++state_.statistics.came_anyway;
    return true;
  }

  if (round_trip && request && request->first_time) *round_trip = now - *request->first_time;
  if (kind == packet_kind::rebuilt) {
    planner_.skip_past(incoming.sequence);
    if (filled_gap) ++fec_recovered_;
  } else if (filled_gap) {
    ++state_.statistics.arq_recovered;
    remember_resent_fill(incoming);
    ULVO_LOG_DEBUG(log_module::packets) << "recovery_filter::put - ARQ recovered; seq=" << incoming.sequence;
  }
  return true;
}

void recovery_filter::on_reordered_packet(const buffer_ptr& packet) {
  if (fec_ && classify(packet.bytes()) != packet_kind::rebuilt) feed_fec(packet);
}

void recovery_filter::on_held_packet(const buffer_ptr& packet) {
  if (!first_put_ && state_.store.distance(sequence_of(packet)) >= 0) {
    held_stamp_ = newer_stamp(held_stamp_, packet_stamp(packet.bytes()));
  }
  on_reordered_packet(packet);
}

// Only a packet still asked for: any other behind the stream is a late duplicate.
bool recovery_filter::repairs_passed_gap(uint32_t sequence) const {
  return state_.settings.repairs_passed_gaps && state_.store.distance(sequence) < 0 &&
         state_.requests.contains(sequence);
}

// Makes sure that the packet has a place in the store; false drops it.
bool recovery_filter::admit(arrival& incoming) {
  packet_store& packets = state_.store;
  if (std::exchange(first_put_, false)) {
    // A download starts at its beginning, wherever the first packet to arrive lies.
    const uint32_t start = state_.settings.progressive && !restarted_ ? 0 : incoming.sequence;
    start_over_at(start);
    ULVO_LOG_INFO(log_module::packets) << "recovery_filter::put - first put; sequence=" << incoming.sequence
                                       << " expected sequence=" << start;
    return true;
  }

  if (packets.distance(incoming.sequence) < 0 && !fix_odd_packet(incoming)) return admit_behind(incoming);
  // A packet sent before a return from an outage, held up on the way or in the reorder filter: its number now seems
  // to lie ahead.
  if (returned_at_ && stamp_distance(incoming.stamp, *returned_at_) < 0) [[unlikely]] {
    drop_late_duplicate(incoming);
    return false;
  }

  const int32_t distance = packets.distance(incoming.sequence);
  if (packets.has_room_at(distance)) return true;
  ULVO_LOG_WARNING(log_module::packets) << "recovery_filter::put - "
                                        << (state_.settings.progressive ? "PROGRESSIVE" : "LIVE")
                                        << " overflow; seq=" << incoming.sequence << " expected=" << packets.next()
                                        << " diff=" << distance;
  if (state_.settings.progressive) return false;

  state_.statistics.overflow_losses += static_cast<uint32_t>(distance);
  start_over_after_loss(incoming, static_cast<uint32_t>(distance));
  return true;
}

// A packet that lies behind the stream: mostly a late duplicate, which is dropped.
bool recovery_filter::admit_behind(const arrival& incoming) {
  if (!resumes_after_outage(incoming)) {
    drop_late_duplicate(incoming);
    return false;
  }
  const std::optional<return_candidate> first = confirmed_return(incoming);
  if (!first) return false;  // held until a second packet agrees
  const arrival returned = first->arrival_of();
  const uint32_t skipped = state_.numbering->wrap(returned.sequence - state_.store.next());
  ULVO_LOG_WARNING(log_module::packets) << "recovery_filter::put - LIVE restart after outage; seq=" << returned.sequence
                                        << " expected=" << state_.store.next() << " skipped=" << skipped;
  start_over_after_loss(returned, skipped);
  returned_at_ = returned.stamp;
  store(returned);
  // What FEC holds is a lap old, and its numbers would pass for new ones.
  if (fec_) {
    fec_->reset();
    fec_->put(first->packet);
    fec_->put(incoming.packet);
  }
  return true;
}

// A live packet that lies behind the stream by its number, but was sent after every packet seen ahead of it, is
// no duplicate: the stream comes back from an outage of more than half its numbering, and goes on from there.
// Stamps rise with sequence numbers, so a copy of an earlier packet cannot be newer; one that came without a stamp
// has been given that of a packet seen before, which is no newer either. A packet whose top bit is flipped is not
// taken for such a return.
bool recovery_filter::resumes_after_outage(const arrival& incoming) const {
  if (state_.settings.progressive || incoming.kind != packet_kind::data || !stuffer_.has_released()) return false;
  if (state_.store.distance(incoming.sequence) == odd_packet_distance) return false;
  // Of the packets in the store, the last by number was sent last.
  std::optional<uint32_t> newest = newer_stamp(held_stamp_, stuffer_.last_released_stamp());
  if (const stored_packet& last = state_.store.back()) newest = newer_stamp(newest, last.stamp);
  return stamp_distance(incoming.stamp, *newest) > 0;
}

// One packet alone is not believed to come back from an outage: a corrupt or forged one, with a stamp from far ahead,
// would otherwise have every packet of the real stream dropped as sent before it. It is held, and the stream starts
// over from it when a second packet follows it closely by number and stamp.
std::optional<recovery_filter::return_candidate> recovery_filter::confirmed_return(const arrival& incoming) {
  constexpr uint32_t max_step = 64;
  std::optional<return_candidate> first =
      std::exchange(return_candidate_,
                    return_candidate{buffer_ptr(incoming.packet), incoming.kind, incoming.sequence, incoming.stamp});
  if (!first) return std::nullopt;
  const uint32_t step = state_.numbering->wrap(incoming.sequence - first->sequence);
  if (step == 0 || step > max_step || stamp_distance(incoming.stamp, first->stamp) < 0) return std::nullopt;
  return_candidate_.reset();
  return first;
}

void recovery_filter::drop_late_duplicate(const arrival& incoming) {
  ++state_.statistics.late_duplicates;
  note_if_came_after_resend(incoming);
  ULVO_LOG_DEBUG(log_module::packets) << "recovery_filter::put - late duplicate packet; seq=" << incoming.sequence
                                      << " expected=" << state_.store.next()
                                      << " diff=" << state_.store.distance(incoming.sequence);
  remove_request(incoming.sequence);
}

ULVO_RARELY_RUN void recovery_filter::remember_resent_fill(const arrival& incoming) {
  if (state_.settings.progressive) return;
  resent_fills_[next_resent_fill_] = stamped_sequence{incoming.sequence, incoming.stamp};
  next_resent_fill_ = (next_resent_fill_ + 1) % resent_fills_.size();
}

ULVO_RARELY_RUN void recovery_filter::note_if_came_after_resend(const arrival& incoming) {
  if (incoming.kind != packet_kind::data) return;
  const auto resent = std::ranges::find_if(resent_fills_, [&](const std::optional<stamped_sequence>& fill) {
    return fill && fill->sequence == incoming.sequence && fill->stamp == incoming.stamp;
  });
  if (resent == resent_fills_.end()) return;
  resent->reset();
  ++state_.statistics.came_anyway;
}

bool recovery_filter::fix_odd_packet(arrival& incoming) {
  const uint32_t next = state_.store.next();
  if (state_.store.distance(incoming.sequence) != odd_packet_distance || state_.settings.progressive ||
      incoming.kind == packet_kind::retransmitted) {
    return false;
  }
  const uint32_t stamp = incoming.stamp;
  const uint32_t last_stamp = stuffer_.last_released_stamp();
  ULVO_LOG_WARNING(log_module::packets) << "recovery_filter::put - late duplicate packet; seq=" << incoming.sequence
                                        << " expected=" << next << " diff=" << odd_packet_distance << " ts=" << stamp
                                        << " last_ts=" << last_stamp;
  const int32_t since_last = stamp_distance(stamp, last_stamp);
  if (since_last <= 0 || since_last >= odd_packet_window) return false;

  ++odd_fixes_;
  ULVO_LOG_ERROR(log_module::packets) << "recovery_filter::put - fixing odd packet; seq=" << incoming.sequence
                                      << " expected=" << next << " diff=" << odd_packet_distance << " ts=" << stamp
                                      << " last_ts=" << last_stamp << " odd_fixes=" << odd_fixes_;
  renumber_packet(incoming.packet.bytes(), next);
  incoming.sequence = next;
  return true;
}

void recovery_filter::start_over_at(uint32_t sequence) {
  state_.store.set_next(sequence);
  planner_.restart(sequence);
  stuffer_.close_gap();
}

// Everything held and asked for is dropped with the packets skipped, which count as lost.
void recovery_filter::start_over_after_loss(const arrival& incoming, uint32_t lost) {
  if (state_.settings.repairs_passed_gaps && state_.handler && (lost > 0 || !state_.requests.empty())) {
    state_.handler->on_repair_given_up(state_.store.next());
  }
  state_.store.clear();
  state_.requests.clear();
  count_lost(lost, "put");
  start_over_at(incoming.sequence);
  held_stamp_.reset();  // a sender that started afresh may have set its clock back
  started_over_ = follows_loss_ = true;
  return_candidate_.reset();
}

bool recovery_filter::release_after_start_over(const front_packet& front) {
  // Whatever was sent before a return from an outage and is still on its way has been given up by now.
  if (returned_at_ && stamp_distance(front.id.stamp, *returned_at_) > static_cast<int32_t>(state_.latency.maximum())) {
    returned_at_.reset();
  }
  started_over_ = returned_at_.has_value();
  return std::exchange(follows_loss_, false);
}

// True when the slot was empty. Of two copies of a packet, the first to come stays: a later one may be forged by anyone
// who saw the first.
bool recovery_filter::store(const arrival& incoming) {
  if (const stored_packet& held = state_.store.at(incoming.sequence);
      held && held.sequence == incoming.sequence && incoming.kind != packet_kind::rebuilt) {
    const packet_kind held_kind = classify(held.packet.bytes());
    if (held_kind == packet_kind::data || held_kind == packet_kind::retransmitted) {
      if (held_kind == packet_kind::retransmitted) note_if_came_after_resend(incoming);
      ULVO_LOG_DEBUG(log_module::packets) << "recovery_filter::put - duplicate kept out; seq=" << incoming.sequence;
      return false;
    }
  }
  const stored_packet replaced =
      state_.store.put({.packet = incoming.owned ? std::move(*incoming.owned) : buffer_ptr(incoming.packet),
                        .sequence = incoming.sequence,
                        .stamp = incoming.stamp});
  if (!replaced) return true;
  const packet_kind old_kind = classify(replaced.packet.bytes());
  if (old_kind == packet_kind::placeholder) return false;

  recovery_statistics& statistics = state_.statistics;
  if (replaced.sequence != incoming.sequence) ++statistics.overflow_losses;
  if (incoming.kind == packet_kind::data && old_kind == packet_kind::data) return false;
  if (incoming.kind == packet_kind::rebuilt && old_kind != packet_kind::rebuilt) ++statistics.late;
  if (incoming.kind == packet_kind::data && old_kind == packet_kind::rebuilt) ++statistics.came_anyway;
  ULVO_LOG_DEBUG(log_module::packets) << "recovery_filter::put - duplicate; new seq=" << incoming.sequence
                                      << " old seq=" << replaced.sequence;
  return false;
}

std::optional<request_entry> recovery_filter::remove_listed_request(uint32_t sequence) {
  std::optional<request_entry> removed = state_.requests.remove(sequence);
  if (removed)
    ULVO_LOG_DEBUG(log_module::packets) << "recovery_filter::remove_request - sequence=" << sequence
                                        << " this=" << this;
  return removed;
}

void recovery_filter::count_lost(uint32_t packets, const char* operation) {
  state_.statistics.lost += packets;
  if (packets <= state_.statistics.burst_loss) return;
  state_.statistics.burst_loss = packets;
  ULVO_LOG_DEBUG(log_module::packets) << "recovery_filter::" << operation << " - new burst_loss=" << packets;
}

recovery_output recovery_filter::get(uint32_t stream_time, int64_t now) {
  while (state_.store.front()) {
    const front_packet front = inspect_front(stream_time);
    if (!is_forced(front)) {
      const bool parity_had_time = front.age > int64_t{state_.settings.fec_wait_ms} * ticks_90khz_per_ms;
      if (front.gap > 0 && parity_had_time && repair_gap(stream_time, now)) continue;
      if (!is_due(front) || !state_.latency.at_maximum()) {
        if (!is_past_maximum(front)) return hold_back(front, stream_time, now);
        // Held, it would wait for the latency to climb one interval a pass towards a deadline already past: while the
        // stream is quiet, a pass comes every 100 ms, and that took half a minute. The latency still rises for the
        // packets that follow.
        state_.latency.raise(now);
      }
    }
    if (front.gap >= 0) return release(front);
    drop_very_late(front);
  }
  return {};
}

recovery_filter::front_packet recovery_filter::inspect_front(uint32_t stream_time) const {
  const stored_packet& packet = state_.store.front();
  const stamped_sequence id{packet.sequence, packet.stamp};
  return {.id = id, .gap = state_.store.distance(id.sequence), .age = stamp_distance(stream_time, id.stamp)};
}

bool recovery_filter::is_forced(const front_packet& front) const {
  // One that is past its deadline is not forced: the latency rises for it first, in get().
  const int64_t remaining = int64_t{state_.latency.maximum()} - front.age;
  const int64_t remaining_ms = remaining / ticks_90khz_per_ms;
  const bool plausible = remaining >= 0 && remaining_ms <= max_early_ms &&
                         static_cast<uint64_t>(remaining_ms) * state_.settings.packet_rate / 1000 <= max_packets_early;
  const bool repairs_a_file =
      state_.settings.progressive && classify(state_.store.front().packet.bytes()) == packet_kind::retransmitted;
  return (front.gap == 0 && (plausible || repairs_a_file)) || state_.store.must_release(front.gap);
}

bool recovery_filter::is_past_maximum(const front_packet& front) const {
  return !state_.settings.progressive && front.age > int64_t{state_.latency.maximum()};
}

bool recovery_filter::is_due(const front_packet& front) const {
  return front.age >= int64_t{state_.latency.current()} || front.age <= -implausible_lead;
}

recovery_output recovery_filter::hold_back(const front_packet& front, uint32_t stream_time, int64_t now) {
  if (is_due(front)) {
    state_.latency.raise(now);
    return {};
  }
  if (!state_.settings.nulls || !state_.latency.at_maximum()) return {};
  const uint32_t nulls = stuffer_.stuff_overdue(state_.store.next(), front.id, stream_time - state_.latency.maximum());
  state_.statistics.nulls_stuffed += nulls;
  return {.nulls = nulls};
}

void recovery_filter::drop_very_late(const front_packet& front) {
  state_.store.pop_front();
  ++state_.statistics.late;
  remove_request(front.id.sequence);
  ULVO_LOG_DEBUG(log_module::packets) << "recovery_filter::get - very late; seq=" << front.id.sequence
                                      << " expected=" << state_.store.next();
}

recovery_output recovery_filter::release(const front_packet& front) {
  const uint32_t nulls = front.gap > 0 ? give_up_gap(front) : 0;
  const uint32_t sequence = front.id.sequence;
  buffer_ptr packet = state_.store.pop_front();
  const bool follows_loss = started_over_ && release_after_start_over(front);
  packet.set_flag_a(first_get_ || front.gap > 0 || follows_loss);
  if (std::exchange(first_get_, false)) {
    packet.set_flag_b(true);
    ULVO_LOG_INFO(log_module::packets) << "recovery_filter::get - first get; seq=" << sequence;
  }

  remove_request(sequence);
  state_.store.set_next(state_.numbering->next(sequence));
  planner_.skip_past(sequence);
  stuffer_.on_released(front.id);
  restore_packet(packet.bytes(), sequence);
  return {.packet = std::move(packet), .nulls = nulls};
}

// Returns the number of null datagrams to signal.
uint32_t recovery_filter::give_up_gap(const front_packet& front) {
  const auto gap = static_cast<uint32_t>(front.gap);
  const uint32_t first_lost = state_.store.next();
  if (state_.store.must_release(front.gap)) {
    state_.statistics.overflow_losses += gap;
    ULVO_LOG_WARNING(log_module::packets) << "recovery_filter::get - overflow; missing=" << gap;
  }
  count_lost(gap, "get");

  const uint32_t nulls = state_.settings.nulls ? stuffer_.stuff_rest(first_lost, gap) : 0;
  state_.statistics.nulls_stuffed += nulls;
  // A download still wants the packets, and takes them out of order.
  if (!state_.settings.progressive && !state_.settings.repairs_passed_gaps) {
    for (uint32_t offset = 0; offset < gap; ++offset) remove_request(state_.numbering->add(first_lost, offset));
  }
  ULVO_LOG_DEBUG(log_module::packets) << "recovery_filter::get - lost=" << first_lost << " got=" << front.id.sequence
                                      << " next=" << state_.numbering->next(front.id.sequence);
  return nulls;
}

void recovery_filter::feed_fec(const buffer_ptr& packet) {
  if (!fec_) return;
  fec_->put(packet);
  request_what_fec_abandoned();
}

// True when the block of the next packet was decoded. That happens once for a block.
bool recovery_filter::repair_gap(uint32_t stream_time, int64_t now) {
  if (!fec_) return false;
  std::vector<buffer_ptr>& block = repaired_;  // keeps its room, so that a repair allocates only what it rebuilds
  fec_->get(state_.store.next(), block);

  for (const buffer_ptr& packet : block) {
    const uint32_t sequence = sequence_of(packet);
    ULVO_LOG_DEBUG(log_module::packets) << "recovery_filter::get - fec recovered; seq=" << sequence;
    if (!state_.store.has_room_at(state_.store.distance(sequence))) continue;
    if (classify(packet.bytes()) == packet_kind::rebuilt) {
      put(packet, stream_time, now);
    } else if (!state_.store.holds(sequence)) {  // still in the reorder filter
      state_.store.put({.packet = packet, .sequence = sequence, .stamp = packet_stamp(packet.bytes())});
      if (remove_request(sequence)) ++state_.statistics.came_anyway;
      planner_.skip_past(sequence);
    }
  }
  request_what_fec_abandoned();
  const bool repaired = !block.empty();
  block.clear();
  return repaired;
}

// Their requests were dropped when the block looked decodable.
void recovery_filter::request_what_fec_abandoned() {
  if (const auto block = fec_->take_abandoned()) planner_.request_again(block->first, block->count);
}

void recovery_filter::request_retransmissions(uint32_t stream_time, int64_t now) {
  if (!ever_put_) {
    ULVO_LOG_DEBUG(log_module::packets)
        << "recovery_filter::request_retransmissions - m_packet_builder is not defined yet; this=" << this
        << " sequencer=" << static_cast<const void*>(state_.numbering.get());
    return;
  }
  if (!sender_.begin_pass(now)) return;
  planner_.enter_deferred();
  if (state_.requests.empty()) return;
  sender_.run_pass(fec_ ? fec_->pending_blocks() : std::span<fec_block_status>(), stream_time, now);
}

int64_t recovery_filter::schedule_next_request(const request_entry& entry, int64_t now, int32_t time_left_ms,
                                               int64_t default_next) {
  const int64_t interval_ms = state_.latency.interval_ms();
  const bool few_attempts = state_.latency.maximum() < comfortable_attempts * interval_ms * ticks_90khz_per_ms;
  const bool send_in_pairs = few_attempts && interval_ms >= min_interval_to_double_ms && entry.count % 2 == 0;
  const bool last_chance = entry.count < 2 && time_left_ms < 2 * interval_ms;
  if (time_left_ms <= interval_ms || (!send_in_pairs && !last_chance)) return default_next;
  return now + interval_ms * ticks_90khz_per_ms / quick_repeats_per_interval;
}

void recovery_filter::set_expected_put(uint32_t sequence) {
  start_over_at(sequence);
  first_put_ = false;
  ULVO_LOG_INFO(log_module::packets) << "recovery_filter::set_expected_put - sequence=" << sequence << " this=" << this;
}

void recovery_filter::set_expected_last(uint32_t sequence) {
  if (!ever_put_) {
    ULVO_LOG_DEBUG(log_module::packets) << "recovery_filter::set_expected_last - sequencer was not generated; this="
                                        << this;
    return;
  }
  planner_.set_expected_last(sequence);
}

void recovery_filter::reset() {
  state_.store.clear();
  state_.requests.clear();
  planner_.restart(planner_.expected());
  sender_.reset();
  if (fec_) fec_->reset();
  first_put_ = first_get_ = restarted_ = true;
  started_over_ = follows_loss_ = false;
  held_stamp_.reset();
  returned_at_.reset();
  return_candidate_.reset();
}

void recovery_filter::change_qos(uint32_t packet_rate, uint32_t latency_ms, bool adaptive) {
  if (latency_ms > 0) {
    latency_ms = std::min(latency_ms, max_changed_latency_ms);
    state_.store.set_max_span(packet_rate, latency_ms);
    state_.latency.set_maximum_ms(latency_ms);
    sender_.reset_latency_margin();
  }
  state_.settings.packet_rate = packet_rate;
  state_.latency.set_adaptive(adaptive, now_90khz());
}

void recovery_filter::set_retransmission_interval(uint32_t interval_ms, uint32_t delay_ms) {
  state_.latency.set_path_timing(interval_ms, delay_ms);
}

recovery_report recovery_filter::get_stats() {
  const int64_t now = now_90khz();
  retransmissions_.report(state_.statistics, now);
  state_.latency.relax(now);

  recovery_report report{.recovery = state_.statistics, .odd_fixes = odd_fixes_};
  if (fec_) report.fec = fec_->get_statistics();
  report.fec.recovered = fec_recovered_;
  return report;
}

void recovery_filter::reset_statistics() {
  recovery_statistics& statistics = state_.statistics;
  statistics = {.retransmitted_bit_rate = statistics.retransmitted_bit_rate,
                .retransmitted_packet_rate = statistics.retransmitted_packet_rate,
                .not_requested = statistics.not_requested};
  retransmissions_ = retransmission_meter(now_90khz());
  fec_recovered_ = odd_fixes_ = 0;
  sender_.reset_statistics();
  if (fec_) fec_->reset_statistics();
}

uint32_t recovery_filter::sequence_of(const buffer_ptr& packet) const {
  return state_.numbering->wrap(state_.numbering->get_sequence(packet.bytes()));
}

}  // namespace ulvo
