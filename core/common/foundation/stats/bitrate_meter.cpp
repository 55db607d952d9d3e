/*
 * Derives the rate from the growth of the total since the last accepted update.
 */
#include "foundation/stats/bitrate_meter.h"

#include <algorithm>
#include <cmath>

#include "foundation/time/clock.h"

namespace ulvo {
namespace {

constexpr std::int64_t shortest_interval_ms = 100;
constexpr double bits_per_byte = 8;

}  // namespace

void bitrate_meter::update(std::int64_t time_ms) {
  const std::int64_t previous_ms = updated_ms_;
  const std::uint64_t total = total_;
  // 0 means that no measurement has started; after a reset the time is set, so the next update can
  // already give a rate.
  if (previous_ms != 0) {
    const std::int64_t elapsed_ms = time_ms - previous_ms;
    // Leaves the old reading in place, so what was added still counts in the next interval.
    if (elapsed_ms < shortest_interval_ms) return;
    // A reset on another thread can leave the total below its earlier reading.
    const auto added = static_cast<double>(total - std::min(total, total_at_update_.load()));
    rate_ =
        static_cast<std::uint64_t>(std::round(bits_per_byte * ms_per_second * added / static_cast<double>(elapsed_ms)));
  }
  total_at_update_ = total;
  updated_ms_ = time_ms;
}

void bitrate_meter::update_now() { update(now_ms()); }

void bitrate_meter::reset() {
  rate_ = 0;
  total_at_update_ = 0;
  total_ = 0;
  updated_ms_ = now_ms();
}

}  // namespace ulvo
