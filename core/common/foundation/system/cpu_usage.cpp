#include "foundation/system/cpu_usage.h"

#include <cstdlib>
#include <utility>

#include "foundation/time/clock.h"

namespace ulvo {
namespace {

// A sample means parsing a file on Linux, and the caller is on the packet path.
constexpr std::int64_t sample_interval_ms = 100;
constexpr std::int64_t shortest_measurement = platform::processor_times::units_per_second;

}  // namespace

cpu_usage_meter& cpu_usage_meter::instance() {
  // Never destroyed: a connection that is still open at exit may go on asking.
  static cpu_usage_meter& meter = *new cpu_usage_meter(platform::read_processor_times);
  return meter;
}

cpu_usage_meter::cpu_usage_meter(sampler sample) : sample_(std::move(sample)), answer_(unknown), previous_(sample_()) {}

double cpu_usage_meter::percent() {
  const std::int64_t now = now_ms();
  if (std::abs(now - sampled_ms_) < sample_interval_ms) return answer_;
  if (const std::unique_lock lock(mutex_, std::try_to_lock); lock) {
    answer_ = measure();
    sampled_ms_ = now;
  }
  return answer_;
}

double cpu_usage_meter::measure() {
  const std::optional<platform::processor_times> current = sample_();
  if (!current) return unknown;
  if (!previous_) {
    previous_ = current;
    return unknown;
  }
  const std::int64_t user = current->user - previous_->user;
  const std::int64_t kernel = current->kernel - previous_->kernel;
  if (user + kernel < shortest_measurement) return usage_;

  const std::int64_t busy_kernel = kernel - (current->idle - previous_->idle);
  previous_ = current;
  if (user >= 0 && busy_kernel >= 0) {
    usage_ = 100.0 * static_cast<double>(user + busy_kernel) / static_cast<double>(user + kernel);
  }
  return usage_;
}

}  // namespace ulvo
