/*
 * Releases buffers by their own 32-bit timestamps instead of PCRs. put samples the timestamp minus
 * local time at intervals of over 50 ms and queues the buffer; get uses the resulting offset to
 * decide whether the oldest buffer may leave and when it is due.
 */
#include "ts/pacing/timestamp_smoother.h"

#include <utility>

#include "foundation/log/log.h"
#include "foundation/time/clock.h"

namespace ulvo {
namespace {

constexpr int offset_window_samples = 512;
constexpr std::int64_t sample_interval_ticks = 50 * ticks_90khz_per_ms;

/// Timestamps wrap at 32 bits, so only the low half of a distance between them means anything.
std::int32_t wrapped(std::int64_t distance) { return static_cast<std::int32_t>(distance); }

}  // namespace

timestamp_smoother::timestamp_smoother(const timestamp_smoother_settings& settings)
    : settings_(settings), offset_window_(offset_window_samples) {
  ULVO_LOG_DEBUG(log_module::general) << "timestamp_smoother::timestamp_smoother()";
}

timestamp_smoother::~timestamp_smoother() {
  ULVO_LOG_DEBUG(log_module::general) << "timestamp_smoother::~timestamp_smoother()";
}

void timestamp_smoother::put(const buffer_ptr& buffer, std::uint32_t timestamp) {
  const std::int64_t now = now_90khz();
  if (!last_offset_update_ || now - *last_offset_update_ > sample_interval_ticks) {
    update_offset(wrapped(timestamp - now));
    last_offset_update_ = now;
  }
  queue_.push({.buffer = buffer, .timestamp = timestamp});
}

void timestamp_smoother::update_offset(std::int32_t sample) {
  // Without the window, the first sample fixes the offset for good.
  if (!settings_.use_window && !offset_window_.is_empty()) return;
  offset_window_.add(sample);
  offset_ = offset_window_.max();
}

std::optional<paced_buffer> timestamp_smoother::get(int lead_90khz) {
  const std::int64_t now = now_90khz();
  const smoother_data* head = queue_.front();
  if (!head) {
    report_gap(now);
    return std::nullopt;
  }

  // Stays right across a wrap: a timestamp of 10 against 4294967290 gives 16.
  const std::int32_t ahead = wrapped(head->timestamp - (now + offset_));
  const bool may_hold_back = lead_90khz >= 0 && queue_.count() <= settings_.max_queued;
  // A negative lead or an overfull queue releases the head at once. With now 100000, offset 5000,
  // timestamp 109500 and lead 4500, ahead is 4500 and the buffer may go; a latency of 100 ms makes
  // it due at 113500.
  if (may_hold_back && ahead > lead_90khz) return std::nullopt;

  const std::int64_t time_to_send = now + settings_.latency_ms * ticks_90khz_per_ms + ahead;
  ULVO_LOG_DEBUG(log_module::general) << "timestamp_smoother::get - packet; now=" << now
                                      << " time_to_send=" << time_to_send
                                      << " delta=" << (time_to_send - now) / ticks_90khz_per_ms;
  last_get_ = now;
  smoother_data taken;
  queue_.pop(taken);
  return paced_buffer{.buffer = std::move(taken.buffer), .time_to_send = time_to_send};
}

void timestamp_smoother::report_gap(std::int64_t now) {
  if (!last_get_ || now - *last_get_ <= settings_.latency_ms * ticks_90khz_per_ms) return;
  // Limits the warning to one per gap, until another buffer has been fetched.
  last_get_.reset();
  ULVO_LOG_WARNING(log_module::general) << "timestamp_smoother::get - partial data; increase smoothing latency.";
}

}  // namespace ulvo
