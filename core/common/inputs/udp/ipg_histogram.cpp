/*
 * Counts gaps in buckets that are narrow for short gaps and wide for long ones, then estimates
 * minimum, maximum, average and deviation from the bucket middles. The counts only accumulate, so
 * the figures for a period come from the difference of two copies.
 */
#include "inputs/udp/ipg_histogram.h"

#include <algorithm>
#include <cmath>

namespace ulvo {
namespace {

struct bucket_run {
  std::size_t buckets;
  std::int32_t width;
};

// Each bound is the inclusive upper end of its bucket. The runs end at 180, 900, 4500, 9000, 27000
// and 99000, and make 128 bounds in all, for which the table must have room.
constexpr ipg_histogram::bound_table make_bounds() {
  constexpr bucket_run runs[] = {{20, 9}, {40, 18}, {40, 90}, {10, 450}, {10, 1800}, {8, 9000}};
  ipg_histogram::bound_table bounds{};
  auto next = bounds.begin();
  std::int32_t bound = 0;
  for (const bucket_run& run : runs) next = std::generate_n(next, run.buckets, [&] { return bound += run.width; });
  return bounds;
}

std::uint64_t middle_of(std::size_t bucket, const ipg_histogram::bound_table& bounds) {
  return static_cast<std::uint64_t>((bucket == 0 ? 0 : bounds[bucket - 1]) + bounds[bucket]) / 2;
}

std::uint64_t rounded(double value) { return static_cast<std::uint64_t>(std::llround(value)); }

}  // namespace

const ipg_histogram::bound_table& ipg_histogram::gap_bounds() {
  static constexpr bound_table table = make_bounds();
  return table;
}

void ipg_histogram::set_bounds(const bound_table& bounds) {
  // Only the address is kept, so the table must outlive the histogram.
  bounds_ = &bounds;
  scale_ = 0;
  clear();
}

void ipg_histogram::add(std::int32_t gap) {
  if (bounds_ == nullptr && scale_ == 0) return;
  constexpr auto buckets = static_cast<std::int64_t>(bucket_count);
  // The first bound not below the gap names the bucket: 9 falls in bucket 0 and 10 in bucket 1.
  // Gaps beyond the last bound are clamped into the last bucket.
  const std::int64_t bucket =
      bounds_ != nullptr ? std::ranges::lower_bound(*bounds_, gap) - bounds_->begin() : gap * buckets / scale_;
  ++counts_[static_cast<std::size_t>(std::clamp<std::int64_t>(bucket, 0, buckets - 1))];
}

ipg_histogram ipg_histogram::difference(const ipg_histogram& earlier) const {
  ipg_histogram added = *this;
  // `earlier` must be a former state of the same counts.
  for (std::size_t i = 0; i < bucket_count; ++i) added.counts_[i] -= earlier.counts_[i];
  return added;
}

ipg_summary ipg_histogram::summary() const {
  ipg_summary result;
  double sum = 0;
  double sum_of_squares = 0;
  for (std::size_t i = 0; i < bucket_count; ++i) {
    if (counts_[i] == 0) continue;
    const std::uint64_t middle = middle_of(i, *bounds_);
    if (result.count == 0) result.min = middle;
    result.max = middle;
    result.count += counts_[i];
    sum += static_cast<double>(counts_[i] * middle);
    sum_of_squares += static_cast<double>(counts_[i] * middle) * static_cast<double>(middle);
  }
  if (result.count == 0) return result;

  const auto count = static_cast<double>(result.count);
  const double mean = sum / count;
  result.average = rounded(mean);
  // Rounding can push the variance of equal gaps slightly below zero, where the root would be no
  // number. Gaps of 9 and 10 have the middles 4 and 13, so the mean is 8.5 and the deviation 4.5,
  // reported as 9 and 5.
  result.deviation = rounded(std::sqrt(std::max(sum_of_squares / count - mean * mean, 0.0)));
  return result;
}

}  // namespace ulvo
