/*
 * Follows the sender's clock by keeping an offset to the local 90 kHz clock. Each put turns a
 * timestamp into an offset sample and keeps the largest of the current interval. When the interval
 * ends, that maximum joins a window of earlier ones, and the offset moves towards the largest in
 * the window: at once until it has settled, smoothed afterwards.
 */
#include "sources/clock_source.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/log/log.h"
#include "foundation/time/clock.h"
#include "recovery/order/wrapped_distance.h"
#include "wire/packet_header.h"

namespace ulvo {
namespace {

constexpr std::size_t remembered_intervals = 512;
constexpr std::int64_t interval_ticks = 50 * ticks_90khz_per_ms;
constexpr std::int64_t settled_ticks = ticks_90khz_per_ms;
constexpr int fraction_bits = 24;
constexpr std::int64_t smoothing_steps = 32;
constexpr std::int64_t timestamp_cycle = std::int64_t{packet_header::value31_mask} + 1;

}  // namespace

clock_source::clock_source(clock_source_handler* handler) : handler_(handler), interval_maxima_(remembered_intervals) {
  ULVO_LOG_DEBUG(log_module::packets) << "clock_source::clock_source - this=" << this;
}

clock_source::~clock_source() { ULVO_LOG_DEBUG(log_module::packets) << "clock_source::~clock_source - this=" << this; }

clock_reading clock_source::put(std::uint32_t timestamp) {
  const std::int64_t now = now_90khz();
  // The signed distance to the predicted stream time extends a wrapping timestamp to a sample that
  // does not wrap. With offset 1000 and now 5000 the prediction is 6000, so timestamp 6090 gives
  // 1000 + 90 = 1090, which is 6090 - 5000.
  const std::int64_t sample = offset_ + stamp_distance(timestamp, reading_at(now).stream_time);
  interval_maximum_ = std::max(interval_maximum_, sample);
  if (!last_update_ || now - *last_update_ > interval_ticks || now < *last_update_) end_interval(now);
  return reading_at(now);
}

clock_reading clock_source::get_stream_time() const { return reading_at(now_90khz()); }

void clock_source::reset() {
  ULVO_LOG_DEBUG(log_module::packets) << "clock_source::reset this=" << this;
  interval_maxima_.reset();
  interval_maximum_ = no_sample;
  last_update_.reset();
  offset_ = 0;
  // fine_offset_ may keep its old value: while synced_ is false, the next update overwrites it
  // without reading it into the result.
  synced_ = false;
}

clock_reading clock_source::reading_at(std::int64_t now) const {
  return {.stream_time = static_cast<std::uint32_t>(now + offset_) & packet_header::value31_mask, .now = now};
}

void clock_source::end_interval(std::int64_t now) {
  const std::int64_t elapsed = now - last_update_.value_or(now);
  if (elapsed < 0) {
    ULVO_LOG_WARNING(log_module::general)
        << "clock_source::put - clock jumping back. update_interval=" << elapsed << " maxoffset=" << interval_maximum_
        << " this=" << this << " now=" << now << " last_update=" << *last_update_;
  } else {
    ULVO_LOG_DEBUG(log_module::packets) << "clock_source::put - update_interval=" << elapsed
                                        << " maxoffset=" << interval_maximum_ << " this=" << this;
  }
  // The maximum is a real sample here, because put has just merged one in; no_sample would
  // overflow in the shift to fraction bits.
  update_clock_offset(interval_maximum_);
  drop_whole_cycles();
  interval_maximum_ = no_sample;
  last_update_ = now;
}

// They make no difference to the stream time, and timestamps that keep jumping would pile them up without end.
void clock_source::drop_whole_cycles() {
  // The remainder keeps the sign, so this works in both directions; an offset of 2^31 + 500
  // becomes 500. Window, offset and fine offset must move together, or old maxima would outweigh
  // new samples by a whole cycle.
  const std::int64_t excess = offset_ - offset_ % timestamp_cycle;
  if (excess == 0) return;
  const std::int64_t target = interval_maxima_.max();
  interval_maxima_.reset();
  interval_maxima_.add(target - excess);
  offset_ -= excess;
  fine_offset_ -= excess << fraction_bits;
}

void clock_source::update_clock_offset(std::int64_t sample) {
  const std::int64_t previous = offset_;
  const std::int64_t previous_fine = fine_offset_;
  interval_maxima_.add(sample);
  const std::int64_t target = interval_maxima_.max();
  const std::int64_t fine_target = target << fraction_bits;
  // Once synced, an interval closes 1/32 of the gap: a target 320 ticks higher moves the offset by
  // 10. A gap of one tick moves it by 1/32 tick, which only the fraction bits can hold.
  fine_offset_ = synced_ ? ((smoothing_steps - 1) * fine_offset_ + fine_target) / smoothing_steps : fine_target;
  offset_ = fine_offset_ >> fraction_bits;
  ULVO_LOG_DEBUG(log_module::packets) << "clock_source::update_clock_offset prev64=" << previous_fine
                                      << " new64=" << fine_offset_ << " diff64=" << previous_fine - fine_offset_
                                      << " new=" << offset_ << " target=" << target << " this=" << this;

  // Settled means that one update moved the offset by less than 1 ms, or 90 ticks. The handler
  // runs before the flag changes, so is_synced still returns false inside it.
  if (synced_ || std::abs(previous - offset_) >= settled_ticks) return;
  if (handler_ != nullptr) handler_->on_clock_synced();
  synced_ = true;
}

}  // namespace ulvo
