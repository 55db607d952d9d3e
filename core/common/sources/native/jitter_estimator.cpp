/*
 * Turns transit times and round trips into a jitter figure, a least round trip and the intervals
 * for asking again. A caller asks claim_sample first and passes the sample to add only when that
 * returns true. add keeps the current second's samples in one window, and end_second condenses
 * them into longer histories. The interval methods then combine the jitter with the remote side's
 * figures.
 */
#include "sources/native/jitter_estimator.h"

#include <algorithm>
#include <utility>

#include "foundation/log/log.h"
#include "foundation/saturated.h"
#include "foundation/time/clock.h"

namespace ulvo {
namespace {

constexpr std::uint32_t samples_per_second = 20;
constexpr std::int64_t sample_interval = ticks_90khz_per_second / samples_per_second;
// The two largest samples count as outliers.
constexpr int jitter_rank = 2;
constexpr std::int64_t max_jitter_ms = 2000;

// Congestion is a percentage. Above a harmless level it slows the requests, to one in two seconds at 100.
constexpr std::uint32_t harmless_congestion = 20;
constexpr std::uint64_t interval_ms_per_congestion = 25;

}  // namespace

void jitter_estimator::start(std::uint32_t max_packet_rate) {
  set_packet_rate(max_packet_rate);
  transit_history_.reset();
  round_trips_.reset();
}

void jitter_estimator::set_packet_rate(std::uint32_t max_packet_rate) {
  // The window holds one second of samples plus one: a rate of 5 gives 6 entries, a rate of 500
  // gives 21.
  recent_transits_ =
      moving_nth_element<std::int32_t>(static_cast<int>(std::min(max_packet_rate, samples_per_second)) + 1);
  sample_time_ = 0;
  second_start_ = 0;
}

void jitter_estimator::restart() {
  recent_transits_.reset();
  transit_history_.reset();
  sample_time_ = 0;
  second_start_ = 0;
}

bool jitter_estimator::claim_sample(std::int64_t now) {
  // A sample_time_ of 0 means that none was taken yet, so the first claim passes this test. The
  // slot is used up even while the estimator is disabled.
  if (sample_time_ != 0 && now - sample_time_ <= sample_interval) return false;
  sample_time_ = now;
  return enabled_;
}

jitter_update jitter_estimator::add(const transit_sample& sample, const remote_statistics& remote) {
  jitter_update update;
  recent_transits_.add(sample.transit);
  if (sample.now - second_start_ > ticks_90khz_per_second) {
    update.peak_delay = end_second(sample.now, remote.connection.rtt_ms);
  }

  const std::int32_t history = transit_history_.nth(jitter_rank);
  // The larger of the current second and the history wins, so jitter rises within a second but
  // falls only as old seconds leave the history. A transit of 4500 ticks gives 50 ms.
  const std::int64_t transit_ms = std::max(recent_transits_.nth(jitter_rank), history) / ticks_90khz_per_ms;
  const auto jitter_ms = static_cast<std::uint32_t>(std::clamp<std::int64_t>(transit_ms, 0, max_jitter_ms));
  if (jitter_ms == jitter_ms_) return update;

  ULVO_LOG_DEBUG(log_module::packets) << "network_source::update_jitter_measurement - new jitter; old=" << jitter_ms_
                                      << " new=" << jitter_ms << " maxlong=" << history / ticks_90khz_per_ms
                                      << " ts=" << sample.timestamp << " congestion=" << remote.network.congestion
                                      << " rtt=" << remote.connection.rtt_ms << " id=" << source_id_;
  jitter_ms_ = jitter_ms;
  update.jitter_changed = true;
  return update;
}

std::optional<std::uint32_t> jitter_estimator::end_second(std::int64_t now, std::uint32_t rtt_ms) {
  transit_history_.add(recent_transits_.nth(jitter_rank));
  round_trips_.add(rtt_ms);
  // Ranks count down from the largest, so the last rank of the window is the smallest round trip.
  const std::uint32_t min_rtt_ms = round_trips_.nth(rtt_seconds - 1);
  ULVO_LOG_DEBUG(log_module::packets) << "network_source::update_jitter_measurement - new min rtt old=" << min_rtt_ms_
                                      << " new=" << min_rtt_ms;
  min_rtt_ms_ = min_rtt_ms;
  second_start_ = now;

  const std::int32_t peak_delay = std::exchange(peak_delay_, 0);
  return peak_delay > 0 ? std::optional<std::uint32_t>(peak_delay) : std::nullopt;
}

std::uint32_t jitter_estimator::round_trip_interval_ms(const remote_statistics& remote, bool large_packets) const {
  // With a round trip of 60 ms and a jitter of 30 ms, large packets give 60 + 10 = 70 ms and
  // others 60 + 20 = 80 ms.
  return saturated<std::uint32_t>(std::uint64_t{remote.connection.rtt_ms} +
                                  (large_packets ? jitter_ms_ : 2 * jitter_ms_) / 3);
}

std::uint32_t jitter_estimator::congestion_interval_ms(const remote_statistics& remote) {
  // Raising to the harmless level first keeps the unsigned subtraction from wrapping. A congestion
  // of 10 gives 0 ms, and 60 gives 40 * 25 = 1000 ms.
  const std::uint32_t excess = std::max(remote.network.congestion, harmless_congestion) - harmless_congestion;
  return saturated<std::uint32_t>(excess * interval_ms_per_congestion);
}

}  // namespace ulvo
