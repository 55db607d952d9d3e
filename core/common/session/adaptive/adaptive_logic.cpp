#include "session/adaptive/adaptive_logic.h"

#include <algorithm>
#include <utility>

#include "foundation/log/log.h"
#include "foundation/time/clock.h"

namespace ulvo {
namespace {

// With less latency than this, only losses count as trouble.
constexpr std::uint32_t min_latency_for_threshold_ms = 1000;
constexpr std::uint32_t sync_margin_ms = 1500;
constexpr std::uint32_t switch_duration_ms = 200;

constexpr std::uint32_t attempts_before_step_up = 3;
constexpr std::int64_t attempt_interval_ms = 1000;
constexpr std::int64_t backoff_growth_ms = 5000;
constexpr std::int64_t max_backoff_ms = 30'000;

constexpr std::uint64_t step_up_headroom_percent = 105;
constexpr std::uint64_t forced_cap_percent = 120;

std::set<std::uint32_t> allowed_steps(const std::vector<std::uint32_t>& ladder, std::uint32_t max_bitrate) {
  std::set<std::uint32_t> steps(ladder.begin(), ladder.end());
  if (max_bitrate != 0) steps.erase(steps.upper_bound(std::max(max_bitrate, *steps.begin())), steps.end());
  return steps;
}

std::uint32_t down_threshold_for(std::uint32_t latency_ms, std::int32_t wanted_ms) {
  if (latency_ms < min_latency_for_threshold_ms) return 0;
  return wanted_ms < 0 ? latency_ms / 2 : std::min(latency_ms, static_cast<std::uint32_t>(wanted_ms));
}

std::uint64_t bytes_in(std::uint32_t duration_ms, std::uint32_t bitrate) {
  return std::uint64_t{bitrate} * duration_ms / (8 * ms_per_second);
}

}  // namespace

adaptive_logic::adaptive_logic(std::string name, const std::vector<std::uint32_t>& ladder, std::uint32_t latency_ms,
                               const adaptive_settings& settings)
    : name_(std::move(name)),
      steps_(allowed_steps(ladder, settings.max_bitrate)),
      latency_ms_(latency_ms),
      down_threshold_ms_(down_threshold_for(latency_ms, settings.down_threshold_ms)),
      current_(step_below(settings.initial_bitrate)),
      best_(current_) {}

bool adaptive_logic::down_time(bool loss, std::uint32_t time_left_ms) const {
  return loss || (latency_ms_ >= min_latency_for_threshold_ms && down_threshold_ms_ >= time_left_ms);
}

void adaptive_logic::force_bitrate(std::uint32_t bitrate) {
  forced_ = steps_.contains(bitrate) ? std::optional(bitrate) : std::nullopt;
}

void adaptive_logic::set_max_gop(std::uint32_t gop_ms) {
  if (std::exchange(max_gop_ms_, gop_ms) == gop_ms) return;
  ULVO_LOG_INFO(log_module::general) << "client_session::estimate_max_gop GOP=" << gop_ms << "ms";
}

adaptive_plan adaptive_logic::get_stream_names() const {
  adaptive_plan plan{.current = pull_of(current_), .mode = switch_mode_};
  if (state_ == adaptive_state::syncing) plan.target = pull_of(best_);
  return plan;
}

rendition_pull adaptive_logic::pull_of(std::uint32_t step) const {
  return {.name = name_ + "." + std::to_string(step) + ".delayed",
          .bitrate_cap = forced_ ? step * forced_cap_percent / 100 : 0,
          .is_top = step == *steps_.rbegin()};
}

adaptive_state adaptive_logic::update(const adaptive_measurement& measured, const sync_progress& sync) {
  ULVO_LOG_WARNING(log_module::general) << "adaptive_logic::update - down_time=" << measured.down_time
                                        << " bitrate=" << measured.bitrate << " sync=" << sync.synced;
  if (state_ == adaptive_state::syncing) {
    follow_sync(sync);
  } else if (forced_) {
    follow_forced_step();
  } else {
    follow_measurement(measured);
  }
  return state_;
}

void adaptive_logic::follow_sync(const sync_progress& sync) {
  if (!sync_start_ms_ && sync.ready) {
    ULVO_LOG_WARNING(log_module::general) << "adaptive_logic::update - sync started";
    sync_start_ms_ = now_ms();
  }
  if (sync.failed) {
    ULVO_LOG_WARNING(log_module::general) << "adaptive_logic::update - syncing FAILED -> good; current=" << current_;
    return end_sync();
  }
  if (sync_start_ms_ && now_ms() - *sync_start_ms_ > std::int64_t{latency_ms_} + sync_margin_ms + max_gop_ms_) {
    ULVO_LOG_WARNING(log_module::general) << "adaptive_logic::update - sync timeout";
  } else if (!sync.synced) {
    return;
  }
  current_ = best_;
  ULVO_LOG_WARNING(log_module::general) << "adaptive_logic::update - syncing -> good; current=" << current_;
  end_sync();
}

void adaptive_logic::follow_forced_step() {
  best_ = *forced_;
  forget_attempts();
  if (best_ == current_) return;
  begin_sync(switch_mode::when_old_ends);
  ULVO_LOG_WARNING(log_module::general) << "adaptive_logic::update - forcing bitrate -> syncing; current=" << current_
                                        << " best=" << best_;
}

void adaptive_logic::follow_measurement(const adaptive_measurement& measured) {
  if (measured.down_time && best_ >= current_) {
    best_ = step_down(measured.bitrate);
  } else if (current_ < measured.bitrate) {
    best_ = step_up(measured.bitrate);
  }

  if (best_ > current_ && !may_step_up()) {
    best_ = current_;
    return;
  }
  forget_attempts();
  if (best_ == current_) return;

  const bool down = best_ < current_;
  if (down) note_step_down();
  begin_sync(down ? switch_mode::when_ready : switch_mode::when_old_ends);
  ULVO_LOG_WARNING(log_module::general) << "adaptive_logic::update - good -> syncing; current=" << current_
                                        << " best=" << best_;
}

void adaptive_logic::begin_sync(switch_mode mode) {
  state_ = adaptive_state::syncing;
  switch_mode_ = mode;
  sync_start_ms_.reset();
}

void adaptive_logic::end_sync() {
  state_ = adaptive_state::good;
  switch_mode_ = switch_mode::when_old_ends;
}

std::uint32_t adaptive_logic::step_below(std::uint32_t bitrate) const {
  const auto not_below = steps_.lower_bound(bitrate);
  return not_below == steps_.begin() ? *not_below : *std::prev(not_below);
}

std::uint32_t adaptive_logic::step_down(std::uint32_t received_bitrate) const {
  const std::uint32_t lowest = *steps_.begin();
  if (current_ == lowest) return lowest;
  std::uint32_t step = step_below(std::min(received_bitrate, current_ - 1));
  while (step != lowest && !can_sustain(step, received_bitrate)) step = step_below(step);
  return step;
}

std::uint32_t adaptive_logic::step_up(std::uint32_t received_bitrate) const {
  const std::uint32_t step = step_below(received_bitrate);
  return step * step_up_headroom_percent / 100 < received_bitrate ? step : current_;
}

// What arrives within the latency has to cover the current rendition while it still runs, and the new one after.
bool adaptive_logic::can_sustain(std::uint32_t step, std::uint32_t received_bitrate) const {
  const std::uint32_t at_new_rate_ms = std::max(down_threshold_ms_, switch_duration_ms) - switch_duration_ms;
  const std::uint64_t needed = bytes_in(switch_duration_ms, current_) + bytes_in(at_new_rate_ms, step) +
                               bytes_in(latency_ms_ - down_threshold_ms_, current_);
  return bytes_in(latency_ms_, received_bitrate) >= needed;
}

void adaptive_logic::note_step_down() {
  last_down_from_ = current_;
  last_down_ms_ = now_ms();
  backoff_ms_ = std::min(backoff_ms_ + backoff_growth_ms, max_backoff_ms);
}

bool adaptive_logic::may_step_up() {
  const std::int64_t now = now_ms();
  if (now < next_attempt_ms_) {
    ULVO_LOG_INFO(log_module::general) << "adaptive_logic::update - trying to go up spam; best=" << best_
                                       << " attempt=" << attempt_ << "/" << attempts_before_step_up
                                       << " current=" << current_ << " next=" << next_attempt_ms_;
    return false;
  }
  next_attempt_ms_ = now + attempt_interval_ms;
  if (++attempt_ < attempts_before_step_up) {
    ULVO_LOG_INFO(log_module::general) << "adaptive_logic::update - trying to go up to " << best_ << " - attempt "
                                       << attempt_ << " of " << attempts_before_step_up << " staying on " << current_;
    return false;
  }
  if (last_down_from_ && best_ >= *last_down_from_ && now - last_down_ms_ < backoff_ms_) {
    ULVO_LOG_INFO(log_module::general) << "adaptive_logic::update - skip going up to " << best_
                                       << " - too soon. delta=" << now - last_down_ms_ << "ms staying on " << current_;
    return false;
  }
  return true;
}

void adaptive_logic::forget_attempts() {
  attempt_ = 0;
  next_attempt_ms_ = 0;
}

}  // namespace ulvo
