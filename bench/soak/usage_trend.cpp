/*
 * Turns snapshots of the process's resource use into a verdict of flat or growing. Each sample
 * call appends one snapshot; report then sets the early peak of each measure against its later
 * peak and the growth that its table row allows.
 */
#include "soak/usage_trend.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <span>

namespace ulvo::bench {
namespace {

struct measure {
  const char* name;
  std::int64_t process_usage::*field;
  std::int64_t allowed_growth;
};

constexpr measure measures[] = {
    {"resident kB", &process_usage::resident_kb, 2048},
    {"heap kB", &process_usage::heap_kb, 256},
    {"threads", &process_usage::threads, 0},
    {"descriptors", &process_usage::descriptors, 0},
};

std::int64_t peak(std::span<const process_usage> samples, const measure& what) {
  return std::ranges::max(samples, {}, what.field).*what.field;
}

}  // namespace

void usage_trend::sample() { samples_.push_back(testing::current_usage()); }

bool usage_trend::report() const {
  const std::size_t quarter = samples_.size() / 4;
  // With 30 samples the quarter is 7, leaving 23 for the rest. Fewer than 4 would leave the early
  // peak an empty range, which has no maximum.
  if (quarter == 0) throw std::runtime_error("the run is too short to show a trend");

  bool all_flat = true;
  for (const measure& what : measures) {
    const std::int64_t early = peak(std::span(samples_).first(quarter), what);
    const std::int64_t late = peak(std::span(samples_).subspan(quarter), what);
    // An early heap peak of 9000 kB passes with up to 9256 later, while one extra thread already
    // fails.
    const bool flat = late <= early + what.allowed_growth;
    std::printf("  %-12s %7" PRId64 " in the first quarter, %7" PRId64 " after it: %s\n", what.name, early, late,
                flat ? "flat" : "GROWING");
    all_flat = all_flat && flat;
  }
  return all_flat;
}

}  // namespace ulvo::bench
