// The share of the machine's processor time that is in use.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/machine_load.h"

namespace ulvo {

// Any thread may ask, as often as it likes: most calls only return the last figure.
class cpu_usage_meter {
 public:
  using sampler = std::function<std::optional<platform::processor_times>()>;

  static constexpr double unknown = -1;

  static cpu_usage_meter& instance();

  explicit cpu_usage_meter(sampler sample);

  // 0 to 100, renewed after each second of time summed over all processors; or `unknown`.
  double percent();

 private:
  double measure();

  const sampler sample_;
  std::atomic<std::int64_t> sampled_ms_{0};
  std::atomic<double> answer_;

  std::mutex mutex_;
  std::optional<platform::processor_times> previous_;
  double usage_ = 0;
};

inline double cpu_usage_percent(cpu_usage_meter& meter = cpu_usage_meter::instance()) { return meter.percent(); }

}  // namespace ulvo
