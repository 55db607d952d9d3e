/*
 * Keeps the current latency between a start value and a maximum, and turns measured path timings
 * into request pacing. raise records the level and time of each rise, and relax computes the slow
 * descent from that record, down to the floor that update_jitter sets. In fixed-delay mode
 * set_path_timing also moves the maximum, which caps later changes of the current latency.
 */
#include "recovery/arq/latency_control.h"

#include <algorithm>

#include "foundation/log/log.h"
#include "foundation/time/clock.h"
#include "recovery/order/wrapped_distance.h"

namespace ulvo {
namespace {

constexpr uint32_t start_latency_ms = 20;
constexpr uint32_t max_spread_ms = 300;
constexpr uint32_t always_allowed_interval_ms = 2000;
constexpr uint32_t max_fixed_delay_ms = 1000;
constexpr uint32_t seconds_per_day = 86'400;
constexpr int64_t one_day = int64_t{seconds_per_day} * ticks_90khz_per_second;
constexpr int64_t relax_parts_per_million = 3;  // about 11 ms an hour

}  // namespace

uint32_t latency_ticks(uint32_t ms) {
  return static_cast<uint32_t>(std::min(int64_t{ms} * ticks_90khz_per_ms, int64_t{1} << 30));
}

latency_control::latency_control(const recovery_settings& settings, int64_t now)
    : configured_(latency_ticks(settings.max_latency_ms)),
      maximum_(configured_),
      current_(std::min(maximum_, latency_ticks(start_latency_ms))),
      raised_to_(current_),
      raised_at_(now),
      fixed_delay_(settings.fixed_delay),
      adaptive_(settings.adaptive),
      jitter_(seconds_per_day) {}

uint32_t latency_control::maximum_ms() const { return static_cast<uint32_t>(maximum_ / ticks_90khz_per_ms); }

uint32_t latency_control::spread_limit_ms() const { return std::min(maximum_ms() / 10, max_spread_ms); }

int32_t latency_control::time_left_ms(uint32_t stamp, uint32_t stream_time) const {
  // With a maximum of 9000 ticks and a stream 4500 ticks past the stamp, 4500 ticks are left,
  // which is 50 ms.
  const int64_t left = int64_t{maximum_} - stamp_distance(stream_time, stamp);
  return static_cast<int32_t>((left + ticks_90khz_per_ms / 2) / ticks_90khz_per_ms);
}

void latency_control::set_current(uint32_t ticks) { current_ = std::min(ticks, maximum_); }

void latency_control::raise(int64_t now) {
  set_current(current_ + latency_ticks(interval_ms_));
  raised_to_ = current_;
  raised_at_ = now;
}

void latency_control::relax(int64_t now) {
  const int64_t quiet_time = now - raised_at_ - one_day;
  if (!adaptive_ || quiet_time <= 0) return;
  // Counted from raised_to_, not from current_, so that frequent calls do not compound the
  // descent. An hour of quiet time is 324,000,000 ticks and takes off 972 ticks.
  const int64_t relaxed = raised_to_ - quiet_time * relax_parts_per_million / 1'000'000;
  current_ = static_cast<uint32_t>(std::max<int64_t>(relaxed, floor_));
}

uint32_t latency_control::update_jitter(uint32_t jitter) {
  if (!adaptive_) return 0;
  jitter_.add(static_cast<int32_t>(std::min(jitter, maximum_)));
  floor_ = std::min(static_cast<uint32_t>(jitter_.max()), maximum_);
  return floor_;
}

void latency_control::set_path_timing(uint32_t interval_ms, uint32_t delay_ms) {
  if (interval_ms != interval_ms_) {
    ULVO_LOG_DEBUG(log_module::packets) << "recovery_filter::set_retransmission_interval - interval=" << interval_ms_
                                        << " set=" << interval_ms << " delay=" << delay_ms << " this=" << this;
  }
  // The upper bound is half the maximum latency, but at least 2000 ms: a maximum of 6000 ms allows
  // 3000, one of 1000 ms still allows 2000.
  interval_ms_ =
      std::clamp(interval_ms, min_request_interval_ms, std::max(maximum_ms() / 2, always_allowed_interval_ms));
  delay_ms_ = delay_ms;
  if (!fixed_delay_) return;

  // Starts from configured_ each time, so delays do not add up: 2000 ms configured gives 1950 at a
  // delay of 50, then 1920 at 80. Capping the delay at the present maximum keeps the unsigned
  // subtraction from wrapping.
  const uint32_t maximum = configured_ - latency_ticks(std::min({delay_ms, maximum_ms(), max_fixed_delay_ms}));
  if (maximum == maximum_) return;
  maximum_ = maximum;
  ULVO_LOG_DEBUG(log_module::packets) << "recovery_filter::set_retransmission_interval - new max latency="
                                      << maximum_ms();
}

void latency_control::set_maximum_ms(uint32_t latency_ms) { maximum_ = configured_ = latency_ticks(latency_ms); }

void latency_control::set_adaptive(bool adaptive, int64_t now) {
  adaptive_ = adaptive;
  // Backdated by a day, so that relax takes effect at once instead of after a day's wait.
  if (adaptive) raised_at_ = now - one_day;
}

}  // namespace ulvo
