#include "ts/rate/ts_bitrate_estimator.h"

#include "foundation/time/clock.h"

namespace ulvo {
namespace {

constexpr std::int64_t longest_pause_ms = 500;
constexpr std::int64_t longest_without_pcr_ms = 500;
constexpr std::int64_t longest_without_pcr_rate_ms = 2000;
constexpr std::int64_t longest_unconfirmed_ms = 10'000;

constexpr std::uint64_t pcr_ticks_per_second = 27'000'000;
constexpr std::uint64_t shortest_interval = pcr_ticks_per_second;
constexpr std::uint64_t longest_interval = 2 * pcr_ticks_per_second;

}  // namespace

ts_bitrate_estimator::ts_bitrate_estimator(const bitrate_estimator_settings& settings)
    : settings_(settings), meter_(settings.byte_rate_window_ms) {}

bitrate_estimate ts_bitrate_estimator::update(byte_view packets, std::int64_t time_ms) {
  if (time_ms - last_call_ms_ > longest_pause_ms) reset();
  last_call_ms_ = time_ms;
  if (!last_) last_ = event_times{.pcr_ms = time_ms, .pcr_rate_ms = time_ms, .estimate_ms = time_ms};

  meter_.add(static_cast<std::uint32_t>(packets.size()));
  const std::uint32_t byte_rate = meter_.bits_per_second();

  bool unsettled = false;
  if (const std::uint32_t pcr_rate = measure(packets, time_ms); pcr_rate != 0) {
    unsettled = weigh(pcr_rate, time_ms);
  } else if (is_stale(time_ms) && byte_rate != 0) {
    const auto halfway = static_cast<std::uint32_t>((std::uint64_t{estimate_} + byte_rate + 1) / 2);
    accept(estimate_ == 0 ? byte_rate : halfway, time_ms);
    unsettled = true;
  }
  return {.bits_per_second = estimate_, .unsettled = unsettled};
}

bool ts_bitrate_estimator::is_stale(std::int64_t time_ms) const {
  return !last_ || time_ms - last_->estimate_ms > longest_unconfirmed_ms ||
         time_ms - last_->pcr_ms > longest_without_pcr_ms || time_ms - last_->pcr_rate_ms > longest_without_pcr_rate_ms;
}

std::uint32_t ts_bitrate_estimator::measure(byte_view packets, std::int64_t time_ms) {
  std::uint32_t last_rate = 0;
  for (const std::uint8_t* packet : ts_packets(packets)) {
    check_counter(packet);
    interval_bytes_ += ts_packet_size;

    const std::uint16_t pid = ts_get_pid(packet);
    const auto pcr = ts_get_pcr(packet);
    if (!pcr || (interval_ && interval_->pid != pid)) continue;
    last_->pcr_ms = time_ms;
    if (const auto rate = take_pcr({.pid = pid, .pcr_27mhz = pcr->ticks_27mhz()})) {
      last_->pcr_rate_ms = time_ms;
      last_rate = *rate;
    }
  }
  return last_rate;
}

/// A lost packet would make the interval look slower than it was. A repeated one is allowed.
void ts_bitrate_estimator::check_counter(const std::uint8_t* packet) {
  const std::uint16_t pid = ts_get_pid(packet);
  if (pid == ts_null_pid) return;
  const std::uint8_t cc = ts_get_cc(packet);
  const std::uint8_t last = counters_.try_emplace(pid, cc).first->second;
  if (cc == last || !ts_has_payload(packet)) return;
  if (cc != ts_next_cc(last)) reset_pcr();
  counters_[pid] = cc;
}

std::optional<std::uint32_t> ts_bitrate_estimator::take_pcr(const interval_start& pcr) {
  std::optional<std::uint32_t> rate;
  if (interval_) {
    // A PCR that went back looks like one that went nearly all the way round.
    const std::uint64_t ticks =
        pcr27_diff(static_cast<std::uint64_t>(pcr.pcr_27mhz), static_cast<std::uint64_t>(interval_->pcr_27mhz));
    if (ticks <= shortest_interval) return std::nullopt;
    if (ticks > longest_interval) {
      reset_pcr();
    } else {
      rate = static_cast<std::uint32_t>((interval_bytes_ * 8 * pcr_ticks_per_second + ticks / 2) / ticks);
    }
  }
  interval_ = pcr;
  interval_bytes_ = 0;
  return rate;
}

bool ts_bitrate_estimator::weigh(std::uint32_t rate, std::int64_t time_ms) {
  const bool takes_first = estimate_ == 0 && !settings_.hold_first;
  if (!rates_differ(estimate_, rate)) {
    last_->estimate_ms = time_ms;
  } else if (takes_first || settings_.confirmations_needed == 0) {
    accept(rate, time_ms);
  } else if (rates_differ(candidate_, rate)) {
    candidate_ = rate;
    confirmations_ = 1;
    return true;
  } else if (++confirmations_ > settings_.confirmations_needed) {
    accept(rate, time_ms);
  }
  return false;
}

void ts_bitrate_estimator::accept(std::uint32_t rate, std::int64_t time_ms) {
  last_->estimate_ms = time_ms;
  estimate_ = rate;
  candidate_ = confirmations_ = 0;
}

void ts_bitrate_estimator::start() {
  reset();
  last_call_ms_ = now_ms();
}

void ts_bitrate_estimator::reset() {
  reset_pcr();
  reset_bytes();
  last_.reset();
}

void ts_bitrate_estimator::reset_pcr() {
  estimate_ = candidate_ = confirmations_ = 0;
  counters_.clear();
  interval_.reset();
  interval_bytes_ = 0;
}

}  // namespace ulvo
