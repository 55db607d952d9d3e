// One measurement: a sender, the link and a receiver, each in a process of its own.
#pragma once

#include <chrono>
#include <cstdint>

#include "speed/contender.h"

namespace ulvo::bench {

struct trial_settings {
  std::uint64_t megabits_per_second = 0;  // For each receiver.
  std::chrono::seconds length{8};
  std::chrono::milliseconds round_trip{};
  double loss = 0;  // From 0 to 1, in each direction.
  std::chrono::milliseconds latency = default_latency;
  std::size_t receivers = 1;
};

// Of the receivers' process, over the measured stretch; the peak of memory is that of its whole life.
struct trial_result {
  double megabits_per_second = 0;  // Delivered: less than was asked for if the sender could not keep up.
  double cpu_percent = 0;          // Of one core.
  double peak_mb = 0;
  std::uint64_t lost = 0;
  double lost_percent = 0;
  double median_delay_ms = 0;
  double p99_delay_ms = 0;
};

// Throws if the stream does not start, or does not get to the end of the measured stretch.
trial_result run_trial(const contender& who, const trial_settings& settings);

}  // namespace ulvo::bench
