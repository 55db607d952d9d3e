/*
 * Turns the bytes between two PCRs into a rate in bytes per 27 MHz tick, and tells the span of the
 * rates held once there are two. Each PCR first drops the runs that a jump or their age has made
 * stale, then adds its own, then publishes. The plain and the packed result are thus set together.
 */
#include "failover/classifiers/pcr_run_rates.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "failover/packets/clock_ticks.h"

namespace ulvo {
namespace {

// The nearest float may lie above the rate; a step towards zero then keeps the slowest run within
// the span told.
float rounded_down(double rate) {
  const auto nearest = static_cast<float>(rate);
  return static_cast<double>(nearest) > rate ? std::nextafter(nearest, 0.0F) : nearest;
}
float rounded_up(double rate) {
  const auto nearest = static_cast<float>(rate);
  return static_cast<double>(nearest) < rate ? std::nextafter(nearest, std::numeric_limits<float>::infinity())
                                             : nearest;
}

}  // namespace

void pcr_run_rates::take(std::uint64_t pcr_27mhz, std::optional<run> since) {
  const std::int64_t ahead =
      latest_pcr_ ? ticks_between(static_cast<std::int64_t>(*latest_pcr_), static_cast<std::int64_t>(pcr_27mhz)) : 0;
  const bool goes_ahead = latest_pcr_ && ahead > 0 && ahead < recognised_jump_ticks;
  const bool counts =
      goes_ahead && latest_went_ahead_ && since && since->from_pcr_27mhz == *latest_pcr_ && since->bytes > 0;
  if (goes_ahead) {
    latest_at_ += ahead;
  } else {
    // latest_at_ may stay as it is, since only differences from it count and no run is left to
    // compare.
    count_ = 0;
  }
  latest_pcr_ = pcr_27mhz;
  latest_went_ahead_ = goes_ahead;
  std::size_t old = 0;
  while (old < count_ && latest_at_ - runs_[old].ended_at >= recognised_jump_ticks) ++old;
  if (old != 0) {
    std::copy(runs_.begin() + static_cast<std::ptrdiff_t>(old), runs_.begin() + static_cast<std::ptrdiff_t>(count_),
              runs_.begin());
    count_ -= old;
  }
  // For example, 94,000 bytes over 940,000 ticks give 0.1.
  if (counts) add(static_cast<double>(since->bytes) / static_cast<double>(ahead));
  publish();
}

void pcr_run_rates::forget() {
  count_ = 0;
  latest_pcr_.reset();
  latest_went_ahead_ = false;
  known_ = {};
  known_packed_ = {};
}

void pcr_run_rates::add(double rate) {
  const std::span<const measured> held(runs_.data(), count_);
  // One run that disagrees drops all those held, so nothing is known until another agrees with it.
  if (std::ranges::any_of(held, [&](const measured& each) { return !rates_agree(each.rate, rate); })) count_ = 0;
  if (count_ == kept) {
    std::copy(runs_.begin() + 1, runs_.end(), runs_.begin());
    --count_;
  }
  runs_[count_++] = {.ended_at = latest_at_, .rate = rate};
}

void pcr_run_rates::publish() {
  known_ = {};
  if (count_ >= 2) {
    const auto [slowest, fastest] =
        std::ranges::minmax(std::span<const measured>(runs_.data(), count_), {}, &measured::rate);
    known_ = {.slowest = rounded_down(slowest.rate), .fastest = rounded_up(fastest.rate)};
  }
  known_packed_ = member_rate::pack(known_);
}

}  // namespace ulvo
