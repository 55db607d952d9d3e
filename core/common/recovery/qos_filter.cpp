#include "recovery/qos_filter.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "foundation/log/log.h"
#include "foundation/time/clock.h"
#include "recovery/arq/managed_recovery_filter.h"
#include "recovery/order/reorder_filter.h"
#include "recovery/ulvo_recovery_filter.h"

namespace ulvo {
namespace {

// Each arrival releases a few packets, so that a backlog drains without starving the socket.
constexpr uint32_t arrival_batch = 4;
constexpr uint32_t max_idle_batch = 4096;
// The owners take a repair of what they are waiting for, so these are few.
constexpr std::size_t max_set_aside = 16;

uint32_t idle_batch_for(uint32_t packet_rate) { return std::clamp(packet_rate / 10, arrival_batch, max_idle_batch); }

}  // namespace

qos_filter::qos_filter(qos_filter_handler* handler)
    : handler_(handler), set_aside_(max_set_aside), last_put_time_(now_90khz()), idle_batch_(arrival_batch) {}

qos_filter::~qos_filter() = default;

void qos_filter::configure(recovery_filter_handler* handler, const qos_settings& settings) {
  const recovery_settings& stream = settings.recovery;
  idle_batch_ = idle_batch_for(stream.packet_rate);
  progressive_ = stream.progressive;
  arq_ = stream.arq;

  if (reorder_) {
    reorder_->reset();
  } else {
    reorder_ = std::make_unique<reorder_filter>(reorder_settings{
        .packet_rate = stream.packet_rate, .latency_ms = stream.max_latency_ms, .progressive = stream.progressive});
    ULVO_LOG_DEBUG(log_module::general) << "qos_filter::set_sequencer - detected "
                                        << (progressive_ ? "progressive" : "live") << " packet";
  }

  if (settings.managed) {
    managed_ = std::make_unique<managed_recovery_filter>(handler, stream);
  } else if (stream.max_latency_ms > 0 || stream.fec_type != 0) {
    recovery_ = std::make_unique<ulvo_recovery_filter>(handler, stream);
  }
  if (!stream.adaptive) set_latency(latency_ticks(settings.initial_latency_ms));
}

void qos_filter::change_qos(uint32_t packet_rate, uint32_t latency_ms, std::optional<bool> arq, bool adaptive) {
  idle_batch_ = idle_batch_for(packet_rate);
  arq_ = arq.value_or(arq_);
  if (reorder_) reorder_->set_limit(packet_rate, latency_ms);
  if (recovery_) recovery_->change_qos(packet_rate, latency_ms, adaptive);
}

// The packet that the owner refused goes too, though it was never delivered. It belongs to the stream before the
// restart: after a seek or a change of stream the owner wants none of that any more, and an owner that had taken
// some pieces of it forgets, on a restart, how many, so offering it again would hand those pieces on twice.
void qos_filter::reset() {
  pending_.reset();
  set_aside_.clear();
  if (reorder_) reorder_->reset();
  if (recovery_) recovery_->reset();
  if (managed_) managed_->reset();
}

void qos_filter::put(const buffer_ptr& packet, uint32_t stream_time, int64_t now) {
  if (!reorder_) return;
  if (!packet) {
    ++empty_puts_;
    if (now - last_put_time_ > ticks_90khz_per_ms) release(stream_time, now);
    return;
  }
  if (packet.size() < packet_header::size) return;

  empty_puts_ = 0;
  last_put_time_ = now;
  // With nothing pending and no store to drain, a packet in order would go into the reorder filter and straight
  // out again, so it need not go in.
  const bool nothing_waits = !pending_ && !(recovery_ && recovery_->is_overflowing());
  switch (reorder_->put_or_pass(packet, now / ticks_90khz_per_ms, nothing_waits)) {
    case reorder_filter::arrival::refused:
      if (pending_) release(stream_time, now);
      if (recovery_ && !recovery_->put(packet, stream_time, now)) hand_back(packet);
      break;
    case reorder_filter::arrival::held:
      if (recovery_) recovery_->on_held_packet(packet);
      break;
    case reorder_filter::arrival::passed:
      if (recovery_) recovery_->on_reordered_packet(packet);
      take_in_order(packet, stream_time, now);
      release_held(stream_time, now);  // not the pending packet again, should the owner have refused this one
      return;
  }
  release(stream_time, now);
}

void qos_filter::release_all(uint32_t stream_time, int64_t now) {
  if (!reorder_) return;
  offer_set_aside();
  if (pending_ && !deliver(std::exchange(pending_, {}))) return;
  release_batch(std::numeric_limits<uint32_t>::max(), stream_time, now);
}

// An owner that refuses the pending packet holds up the packets behind it, but not a repair of one that the recovery
// filter has passed: a download's store that is full behind a segment given up waits for its repair, which may be held
// in the reorder filter or not asked for yet. So the reorder filter still drains into the recovery filter, which keeps
// what it can, and requests still go out.
void qos_filter::release(uint32_t stream_time, int64_t now) {
  offer_set_aside();
  if (pending_ && !deliver(std::exchange(pending_, {})) && !recovery_) return;
  release_held(stream_time, now);
}

void qos_filter::release_held(uint32_t stream_time, int64_t now) {
  release_batch(empty_puts_ > 1 ? idle_batch_ : arrival_batch, stream_time, now);
  if (arq_ && recovery_) recovery_->request_retransmissions(stream_time, now);
  if (arq_ && managed_) managed_->request_retransmissions(now);
}

// The pending packet has gone already.
void qos_filter::release_batch(uint32_t batch, uint32_t stream_time, int64_t now) {
  release_reordered(batch, stream_time, now);
  if (recovery_ && !pending_) release_recovered(batch, stream_time, now);
}

void qos_filter::release_reordered(uint32_t batch, uint32_t stream_time, int64_t now) {
  for (uint32_t count = 0; count < batch; ++count) {
    // A full store drains first: that of a download would drop the packet.
    if (recovery_ && recovery_->is_overflowing()) return;
    buffer_ptr packet;
    if (!reorder_->get(packet) || !take_in_order(std::move(packet), stream_time, now)) return;
  }
}

// False when the owner refused the packet.
bool qos_filter::take_in_order(buffer_ptr packet, uint32_t stream_time, int64_t now) {
  // The recovery filter takes the packet over only when it keeps it, and then answers true.
  if (recovery_ && recovery_->put(std::move(packet), stream_time, now)) return true;
  if (recovery_ && pending_) {
    set_aside(std::move(packet));  // NOLINT(bugprone-use-after-move)
    return true;
  }
  return deliver(std::move(packet));  // NOLINT(bugprone-use-after-move)
}

void qos_filter::release_recovered(uint32_t batch, uint32_t stream_time, int64_t now) {
  for (uint32_t count = 0; count < batch; ++count) {
    auto [packet, nulls] = recovery_->get(stream_time, now);
    for (; handler_ && nulls > 0; --nulls) handler_->deliver_null_datagram();
    if (!packet || !deliver(std::move(packet))) return;
  }
}

bool qos_filter::offer(const buffer_ptr& packet) {
  if (!handler_) return true;
  const uint32_t stamp = packet_header::value31(packet.bytes());  // before the owner edits the packet
  if (!handler_->qos_packet_ready(packet, reorder_->numbering().get_sequence(packet.bytes()), previous_stamp_)) {
    return false;
  }
  previous_stamp_ = stamp;
  return true;
}

// A packet that the owner refuses becomes the pending one.
bool qos_filter::deliver(buffer_ptr packet) {
  if (offer(packet)) return true;
  pending_ = std::move(packet);
  return false;
}

// A packet that the recovery filter gives back for the owner to take directly, the repair of one that it has passed.
void qos_filter::hand_back(buffer_ptr packet) {
  if (pending_) {
    set_aside(std::move(packet));
  } else {
    pending_ = std::move(packet);
  }
}

// Its request is gone, so a repair that is dropped here is not asked for again.
void qos_filter::set_aside(buffer_ptr packet) {
  if (offer(packet)) return;
  if (set_aside_.full()) {
    ULVO_LOG_WARNING(log_module::packets) << "qos_filter::set_aside - owner full, dropping a repair; seq="
                                          << reorder_->numbering().get_sequence(packet.bytes());
    return;
  }
  set_aside_.push_back(std::move(packet));
}

void qos_filter::offer_set_aside() {
  for (std::size_t count = set_aside_.size(); count > 0; --count) {
    buffer_ptr packet = std::move(set_aside_.front());
    set_aside_.pop_front();
    if (!offer(packet)) set_aside_.push_back(std::move(packet));
  }
}

void qos_filter::set_latency(uint32_t ticks) {
  if (recovery_) recovery_->set_latency(ticks);
}

uint32_t qos_filter::current_latency() const { return recovery_ ? recovery_->current_latency() : 0; }

uint32_t qos_filter::output_latency() const { return recovery_ ? recovery_->output_latency() : 0; }

uint32_t qos_filter::max_latency() const { return recovery_ ? recovery_->max_latency() : 0; }

void qos_filter::update_jitter(uint32_t ticks) {
  if (recovery_) recovery_->update_jitter(ticks);
}

void qos_filter::set_retransmission_interval(uint32_t interval_ms, uint32_t delay_ms) {
  if (recovery_) recovery_->set_retransmission_interval(interval_ms, delay_ms);
  if (managed_) managed_->set_retransmission_interval(interval_ms);
}

void qos_filter::set_skip_fec_wait(bool skip) {
  if (recovery_) recovery_->set_skip_fec_wait(skip);
}

void qos_filter::set_expected_put(uint32_t sequence) {
  if (reorder_) reorder_->set_expected(sequence);
  if (recovery_) recovery_->set_expected_put(sequence);
}

void qos_filter::set_expected_last(uint32_t sequence) {
  if (recovery_) recovery_->set_expected_last(sequence);
}

std::optional<uint32_t> qos_filter::expected_sequence() const {
  return reorder_ ? reorder_->expected_sequence() : std::nullopt;
}

uint32_t qos_filter::last_good_sequence() const { return recovery_ ? recovery_->last_good_sequence() : 0; }

void qos_filter::set_reorder_pass_through() {
  if (reorder_) reorder_->set_pass_through();
}

bool qos_filter::create_requests(uint32_t sequence) {
  if (managed_) managed_->create_requests(sequence);
  return managed_ != nullptr;
}

bool qos_filter::remove_request(uint32_t sequence) { return managed_ && managed_->remove_request(sequence); }

qos_statistics qos_filter::get_stats() {
  qos_statistics statistics;
  if (reorder_) statistics.reorder = reorder_->get_stats();
  if (recovery_) {
    const recovery_report report = recovery_->get_stats();
    statistics.recovery = report.recovery;
    statistics.fec = report.fec;
    statistics.latency_ms = static_cast<uint32_t>(recovery_->current_latency() / ticks_90khz_per_ms);
    // An odd packet looked like a gap to the reorder filter, but was not lost.
    if (report.odd_fixes < statistics.reorder.skipped) statistics.reorder.skipped -= report.odd_fixes;
  }
  if (managed_) statistics.recovery.requested = managed_->requested();
  return statistics;
}

void qos_filter::reset_statistics() {
  if (reorder_) reorder_->reset_statistics();
  if (recovery_) recovery_->reset_statistics();
  if (managed_) managed_->reset_statistics();
}

void qos_filter::reset_peaks() {
  if (reorder_) reorder_->reset_peak();
  if (recovery_) recovery_->reset_peak();
}

}  // namespace ulvo
