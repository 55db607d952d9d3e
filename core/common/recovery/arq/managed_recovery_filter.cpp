/*
 * Keeps a list of missing packets and asks for each one again at intervals until it is removed.
 * request_retransmissions drives it: each pass earns one credit, each requested number costs one,
 * and due entries are gathered in packet_ through builder_. A packet that the handler refuses
 * stays in packet_ and must go out before another pass can start. The list and the packet are
 * guarded by mutex_, which is also held while the handler is called.
 */
#include "recovery/arq/managed_recovery_filter.h"

#include <algorithm>

#include "foundation/log/log.h"
#include "foundation/time/clock.h"
#include "recovery/arq/latency_control.h"
#include "recovery/arq/native_request.h"

namespace ulvo {
namespace {

// With time for fewer attempts than this, the first request is sent twice.
constexpr uint64_t comfortable_attempts = 8;
constexpr uint32_t passes_per_credit_log = 256;

// Both forms round to the nearest whole credit. Progressive mode allows 10 per second of latency,
// so 2000 ms gives 20. Otherwise it is the packets of the latency plus one second: 1000 packets
// per second at 500 ms gives 1500.
int64_t max_credit_for(const recovery_settings& settings) {
  const int64_t latency_ms = settings.max_latency_ms;
  return settings.progressive ? (latency_ms * 10 + 500) / 1000
                              : (settings.packet_rate * (latency_ms + 1000) + 500) / 1000;
}

}  // namespace

managed_recovery_filter::managed_recovery_filter(recovery_filter_handler* handler, const recovery_settings& settings)
    : handler_(handler),
      progressive_(settings.progressive),
      max_latency_ms_(settings.max_latency_ms),
      max_credit_(max_credit_for(settings)),
      interval_ms_(settings.interval_ms),
      builder_(native_request::make_builder(settings.progressive)),
      credit_(max_credit_ / 2) {
  ULVO_LOG_DEBUG(log_module::general) << "managed_recovery_filter::managed_recovery_filter - this=" << this;
  ULVO_LOG_INFO(log_module::packets) << "managed_recovery_filter::managed_recovery_filter - max_latency="
                                     << max_latency_ms_ << " interval=" << settings.interval_ms;
}

managed_recovery_filter::~managed_recovery_filter() {
  ULVO_LOG_DEBUG(log_module::packets) << "managed_recovery_filter::~managed_recovery_filter - this=" << this;
}

void managed_recovery_filter::create_requests(uint32_t sequence) {
  const std::lock_guard lock(mutex_);
  if (!requests_.add({.sequence = key_of(sequence)})) return;
  ULVO_LOG_DEBUG(log_module::packets) << "managed_recovery_filter::create_requests - this=" << this
                                      << " sequence=" << sequence;
}

bool managed_recovery_filter::remove_request(uint32_t sequence) {
  const std::lock_guard lock(mutex_);
  if (!requests_.remove(key_of(sequence))) return false;
  ULVO_LOG_DEBUG(log_module::packets) << "managed_recovery_filter::remove_request - this=" << this
                                      << " sequence=" << sequence;
  return true;
}

void managed_recovery_filter::reset() {
  const std::lock_guard lock(mutex_);
  requests_.clear();
  // A saved packet goes too, or the next pass would still send requests from before the reset. The
  // credit is kept.
  packet_.reset();
}

void managed_recovery_filter::request_retransmissions(int64_t now) {
  const std::lock_guard lock(mutex_);
  // A packet left here is already closed, so nothing more may be pushed into it. Returning before
  // last_pass_ is set means that a failed retry earns no credit and uses up no pass.
  if (packet_ && !send_saved_packet()) return;
  if (now - last_pass_ < ticks_90khz_per_ms) return;
  last_pass_ = now;
  if (credit_ < max_credit_) ++credit_;
  send_due_requests(now);
}

uint32_t managed_recovery_filter::set_retransmission_interval(uint32_t interval_ms) {
  ULVO_LOG_DEBUG(log_module::packets) << "managed_recovery_filter::set_retransmission_interval - interval="
                                      << interval_ms_.load();
  // Set without the mutex, as interval_ms_ is atomic. The caller gets back the interval in effect,
  // which is never below the minimum.
  return interval_ms_ = std::max(interval_ms, min_request_interval_ms);
}

// A live request carries 16 bits, so numbers that differ only above them are the same request.
uint32_t managed_recovery_filter::key_of(uint32_t sequence) const {
  // Outside progressive mode 65541 becomes 5. Adding and removing both go through here, or an
  // entry could not be found again.
  return progressive_ ? sequence : static_cast<uint16_t>(sequence);
}

bool managed_recovery_filter::send_saved_packet() {
  const bool sent = hand_over();
  ULVO_LOG_DEBUG(log_module::packets) << "managed_recovery_filter::request_retransmissions - send_recovery_request "
                                      << (sent ? "saved request sent" : "failed") << "; this=" << this;
  return sent;
}

void managed_recovery_filter::send_due_requests(int64_t now) {
  for (request_entry& entry : requests_) {
    // A return here skips the send below: the packet either was refused and stays saved, or could
    // not be allocated.
    if (now >= entry.next_time && !request(entry, now)) return;
    // Tested after the request, and for entries that are not due as well. Running out ends the
    // pass, but the requests gathered so far are still sent.
    if (credit_ > 0) continue;
    if (passes_out_of_credit_ % passes_per_credit_log == 0) {
      ULVO_LOG_INFO(log_module::packets) << "managed_recovery_filter::request_retransmissions - out of credit; count="
                                         << passes_out_of_credit_;
    }
    ++passes_out_of_credit_;
    break;
  }
  if (packet_) send_recovery_request();
}

// False ends the pass.
bool managed_recovery_filter::request(request_entry& entry, int64_t now) {
  const uint32_t interval_ms = interval_ms_;
  // next_time is 0 only before the first request. At an interval of 50 ms the limit is 400 ms: a
  // latency of 300 makes the entry due again one tick later, so the next pass repeats it.
  const bool repeat_at_once = entry.next_time == 0 && max_latency_ms_ < comfortable_attempts * interval_ms;
  entry.next_time = now + (repeat_at_once ? 1 : int64_t{interval_ms} * ticks_90khz_per_ms);

  if (!packet_) {
    packet_ = make_request_buffer(std::move(spent_));
    if (!packet_) {
      ULVO_LOG_ERROR(log_module::packets)
          << "managed_recovery_filter::request_retransmissions - out of memory; this=" << this;
      return false;
    }
    native_request::begin(packet_, *builder_);
  }
  ULVO_LOG_DEBUG(log_module::packets) << "managed_recovery_filter::request_retransmissions - this=" << this
                                      << " - seq=" << entry.sequence;
  builder_->push(entry.sequence);
  --credit_;
  // A full packet goes out at once, and the next due entry of the same pass opens a new one.
  return !builder_->full() || send_recovery_request();
}

bool managed_recovery_filter::send_recovery_request() {
  ULVO_LOG_DEBUG(log_module::packets) << "managed_recovery_filter::send_recovery_request - this=" << this
                                      << " interval=" << interval_ms_.load();
  native_request::close(packet_, *builder_, progressive_ ? std::optional<uint32_t>(0) : std::nullopt);
  // Counted before the handover, so a packet that is refused and later sent from packet_ is
  // counted once.
  requested_ += builder_->count();
  if (hand_over()) return true;
  ULVO_LOG_DEBUG(log_module::packets) << "managed_recovery_filter::send_recovery_request - failed; this=" << this;
  return false;
}

bool managed_recovery_filter::hand_over() {
  // Without a handler the packet counts as sent. On refusal packet_ is left as it is, which is
  // what saves it for the next call.
  if (handler_ && !handler_->send_recovery_request(packet_)) return false;
  spent_ = std::move(packet_);
  return true;
}

}  // namespace ulvo
