// Counts bytes or packets as they pass and turns the count into a rate.
#pragma once

#include <atomic>
#include <cstdint>

namespace ulvo {

// One thread may add while another updates and reads.
class bitrate_meter {
 public:
  // Ignores a count below 1.
  void add(std::int64_t count) {
    if (count > 0) total_.fetch_add(static_cast<std::uint64_t>(count), std::memory_order_relaxed);
  }

  // The first update only starts the measurement; one that comes within 100 ms of the last does nothing.
  void update(std::int64_t time_ms);
  void update_now();

  std::uint64_t total() const { return total_; }
  // Eight times the count per second, between the last two updates: bits per second for a count of bytes.
  std::uint64_t rate() const { return rate_; }

  // Starts a new measurement from now.
  void reset();

 private:
  std::atomic<std::uint64_t> total_{0};
  std::atomic<std::uint64_t> total_at_update_{0};
  std::atomic<std::int64_t> updated_ms_{0};
  std::atomic<std::uint64_t> rate_{0};
};

}  // namespace ulvo
