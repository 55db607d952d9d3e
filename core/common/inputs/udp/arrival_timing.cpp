/*
 * Feeds packet timestamps to the sender's clock and derives two measures from the arrivals. A
 * packet's delay is its distance behind the stream time, and the larger delays, taken over a short
 * and a long window, give the jitter and its alert. The gaps between arrivals go into a histogram
 * that is reported by difference. Send times use the same clock and delay, so they are only exact
 * once the clock is in sync.
 */
#include "inputs/udp/arrival_timing.h"

#include <algorithm>

#include "foundation/log/log.h"
#include "foundation/time/clock.h"
#include "recovery/order/wrapped_distance.h"
#include "sources/data_source.h"

namespace ulvo {
namespace {

constexpr std::int64_t due_time_margin = 2 * ticks_90khz_per_ms;
constexpr std::int64_t sample_interval = 50 * ticks_90khz_per_ms;
// So many of the largest delays count as outliers.
constexpr int recent_outliers = 1;
constexpr int history_outliers = 2;
constexpr std::int64_t max_jitter_ms = 2000;
constexpr std::int64_t harmless_jitter_ms = 3;

}  // namespace

// The delay a packet already has is taken off the latency, so early and late packets leave equally
// long after their stamps. With a latency of 9000 ticks, a packet 1800 behind is due at now + 9000
// - 1800 + 180, which is now + 7380.
std::int64_t due_time(const clock_reading& clock, std::uint32_t timestamp, std::int64_t latency) {
  return clock.now + latency - stamp_distance(clock.stream_time, timestamp) + due_time_margin;
}

clock_reading arrival_timing::put_clock_sample(std::uint32_t timestamp, std::optional<std::uint32_t> arrival) {
  const clock_reading clock = clock_.put(timestamp);
  // Delays are sampled more than 50 ms apart, and zero means no sample yet. The sample time also
  // advances while the clock is out of sync.
  if (last_sample_time_ == 0 || clock.now - last_sample_time_ > sample_interval) {
    if (clock_.is_synced()) update_jitter_measurement(timestamp, clock);
    last_sample_time_ = clock.now;
  }
  // Gaps are counted for every packet, sampled or not. The clock's time stands in where the
  // network gave no stamp.
  update_ipg(arrival.value_or(static_cast<std::uint32_t>(clock.now)));
  return clock;
}

void arrival_timing::update_ipg(std::optional<std::uint32_t> arrival) {
  const std::uint32_t time = arrival ? *arrival : static_cast<std::uint32_t>(now_90khz());
  // The first packet only sets the starting point. The times are 32 bits wide and wrap, hence the
  // wrapped distance.
  if (last_arrival_) gaps_.add(wrapped_distance(time, *last_arrival_, 32));
  last_arrival_ = time;
}

std::int64_t arrival_timing::get_dejittered_time_to_send(std::uint32_t timestamp) const {
  const clock_reading clock = clock_.get_stream_time();
  const std::int64_t latency = dejitter_latency_ms_ * ticks_90khz_per_ms;
  // Without a synced clock the packet's own delay is unknown, so it gets the whole latency.
  if (!clock_.is_synced()) {
    ULVO_LOG_DEBUG(log_module::packets) << "ts_udp_source_2::get_dejittered_time_to_send clock not in sync - ts="
                                        << timestamp << " streamtime=" << clock.stream_time;
    return clock.now + latency;
  }
  ULVO_LOG_DEBUG(log_module::packets) << "ts_udp_source_2::get_dejittered_time_to_send - ts=" << timestamp
                                      << " diff=" << stamp_distance(clock.stream_time, timestamp)
                                      << " streamtime=" << clock.stream_time;
  return due_time(clock, timestamp, latency);
}

void arrival_timing::update_jitter_measurement(std::uint32_t timestamp, const clock_reading& clock) {
  recent_delays_.add(stamp_distance(clock.stream_time, timestamp));
  const std::int32_t recent = recent_delays_.nth(recent_outliers);
  if (last_history_time_ == 0 || clock.now - last_history_time_ > ticks_90khz_per_second) {
    // One value a second enters the long window, which holds 15. As two of them count as outliers,
    // a burst has to show in a third second before it stays in the history.
    delay_history_.add(recent);
    last_history_time_ = clock.now;
  }

  const std::int32_t history = delay_history_.nth(history_outliers);
  // The larger window wins, so jitter rises with the recent delays and falls only as the history
  // forgets them. With 1350 ticks recent and 2700 in the history it is 2700 / 90 = 30 ms. Negative
  // delays give 0.
  const auto jitter_ms = static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(std::max(recent, history) / ticks_90khz_per_ms, 0, max_jitter_ms));
  if (jitter_ms != jitter_ms_) {
    ULVO_LOG_DEBUG(log_module::packets) << "ts_udp_source_2::update_jitter_measurement - new jitter; old=" << jitter_ms_
                                        << " new=" << jitter_ms << " maxlong=" << history / ticks_90khz_per_ms
                                        << " ts=" << timestamp << " id=" << source_.get_id();
    jitter_ms_ = jitter_ms;
  }
  // Also when nothing has changed: an alert only comes down by being measured again after its hold time.
  update_jitter_alert();
}

void arrival_timing::update_jitter_alert() {
  const source_type type = source_.get_source_type();
  if (type != source_type::rtp && type != source_type::transcoded) return;
  const std::int64_t jitter_ms = jitter_ms_;
  // Jitter that the latency absorbs is no alert: with 50 ms of latency it takes 51 ms, and with
  // none it takes 4 ms.
  source_.update_alert(jitter_ms > harmless_jitter_ms && jitter_ms > dejitter_latency_ms_,
                       stream_health::high_input_jitter);
}

ipg_summary arrival_timing::get_ipg() {
  const ipg_summary summary = gaps_.difference(reported_gaps_).summary();
  // The running total is kept as the next base and not cleared, so `gaps()` still covers the whole
  // time.
  reported_gaps_ = gaps_;
  ULVO_LOG_DEBUG(log_module::packets) << "ts_udp_source_2::get_ipg count " << summary.count << " min " << summary.min
                                      << " max " << summary.max << " avg " << summary.average << " std "
                                      << summary.deviation;
  return summary;
}

void arrival_timing::clear_gaps() {
  // Both go together, or the next difference would subtract counts that the total no longer holds.
  gaps_.clear();
  reported_gaps_.clear();
}

}  // namespace ulvo
