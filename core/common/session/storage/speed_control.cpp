/*
 * Picks a speed factor from the fill level and from whether that level has fallen since the last
 * call. get_speed() keeps the fill and the factor for the next call, so calls have to come one at
 * a time and in order of time.
 */
#include "session/storage/speed_control.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "foundation/log/log.h"

namespace ulvo {
namespace {

constexpr std::array<speed_limit, 3> default_filling{{{0.0, 1.15}, {0.15, 1.0}, {0.9, 0.0}}};
constexpr std::array<speed_limit, 3> default_drying{{{0.1, 1.15}, {0.75, 1.01}, {1.0, 0.0}}};

std::vector<speed_limit> sorted_levels(std::span<const speed_limit> wanted, bool usable,
                                       std::span<const speed_limit> built_in) {
  // Never empty, as the built-in lists are not. filling_factor() relies on this when it falls back
  // on the first entry.
  const std::span chosen = usable && !wanted.empty() ? wanted : built_in;
  std::vector<speed_limit> levels(chosen.begin(), chosen.end());
  std::ranges::stable_sort(levels, {}, &speed_limit::level);
  return levels;
}

}  // namespace

bool are_valid_levels(std::span<const speed_limit> levels) {
  return std::ranges::all_of(levels, [](const speed_limit& limit) { return limit.level >= 0.0 && limit.level <= 1.0; });
}

speed_control::speed_control(const speed_limits& limits) {
  // An empty filling list counts as valid, so a drying list can be given alone.
  const bool filling_valid = are_valid_levels(limits.filling);
  limits_.filling = sorted_levels(limits.filling, filling_valid, default_filling);
  limits_.drying = sorted_levels(limits.drying, filling_valid && are_valid_levels(limits.drying), default_drying);
}

speed_control::decision speed_control::get_speed(double fill) {
  // An unchanged level counts as filling.
  const bool drying = std::exchange(last_fill_, fill) > fill;
  const double factor = drying ? drying_factor(fill) : filling_factor(fill);
  return {.factor = factor, .changed = std::exchange(factor_, factor) != factor};
}

double speed_control::filling_factor(double fill) const {
  // The last level below the fill decides. In the built-in list 0.5 gives 1.0, and exactly 0.15
  // still gives 1.15.
  const auto not_reached = std::ranges::lower_bound(limits_.filling, fill, {}, &speed_limit::level);
  const double factor = (not_reached == limits_.filling.begin() ? not_reached : not_reached - 1)->factor;
  ULVO_LOG_DEBUG(log_module::general) << "progressive_queue::get_speed - filling queue; filled=" << fill
                                      << " new limit: " << factor;
  return factor;
}

double speed_control::drying_factor(double fill) const {
  // The first level above the fill decides. In the built-in list 0.5 gives 1.01 and 0.8 gives 0.0,
  // where filling would give 1.0. From the highest level up, the factor is 0.
  const auto above = std::ranges::upper_bound(limits_.drying, fill, {}, &speed_limit::level);
  const double factor = above == limits_.drying.end() ? 0.0 : above->factor;
  ULVO_LOG_DEBUG(log_module::general) << "progressive_queue::get_speed - drying queue; filled="
                                      << std::lround(fill * 100) << "% new limit: " << std::lround(factor * 100) << "%";
  return factor;
}

}  // namespace ulvo
