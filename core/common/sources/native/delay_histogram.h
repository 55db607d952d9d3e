// How long packets had been under way, beyond the fastest ones, when they were released. Any thread may read it.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace ulvo {

class delay_histogram {
 public:
  static constexpr std::int64_t bucket_count = 64;

  // The buckets share the range evenly; the first and the last also take what lies outside it.
  void set_range(std::int32_t range_ms) {
    range_ms_ = range_ms;
    clear();
  }

  void add(std::int32_t delay_ms) {
    if (range_ms_ == 0) return;
    const auto bucket = std::clamp<std::int64_t>(delay_ms * bucket_count / range_ms_, 0, bucket_count - 1);
    counts_[static_cast<std::size_t>(bucket)].fetch_add(1, std::memory_order_relaxed);
  }

  void clear() {
    for (auto& count : counts_) count = 0;
  }

  std::vector<std::uint64_t> counts() const { return {counts_.begin(), counts_.end()}; }

 private:
  std::int32_t range_ms_ = 1;
  std::array<std::atomic<std::uint64_t>, bucket_count> counts_{};
};

}  // namespace ulvo
