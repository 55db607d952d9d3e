// Bytes per unit of time over windows that close when they are read. One thread may add while another reads.
#pragma once

#include <atomic>
#include <cstdint>

namespace ulvo {

class rate_meter {
 public:
  /// The first window starts now.
  explicit rate_meter(std::uint32_t window_ms);

  void add(std::uint32_t bytes);

  /// Bytes per `unit_ms` of the last window that closed; before the first, of the time so far.
  std::uint32_t rate_per(std::uint32_t unit_ms);
  std::uint32_t bits_per_second();

  std::uint64_t total() const { return total_; }

  /// Forgets the bytes and starts the first window again.
  void reset();

 private:
  const std::int64_t window_ms_;
  std::atomic<std::int64_t> window_start_ms_;
  std::atomic<bool> window_closed_{false};
  std::atomic<std::uint64_t> total_{0};
  std::atomic<std::uint64_t> window_bytes_{0};
  std::atomic<std::uint32_t> rate_{0};
};

}  // namespace ulvo
