// How many packets a member received in its last second, and how many of them no classifier recognised.
// The member's thread counts while the group's reads; a stale figure only shifts a decision by one pass.
#pragma once

#include <atomic>
#include <cstdint>

namespace ulvo {

class arrival_rates {
 public:
  void count_packet(bool classified, std::int64_t now) {
    if (now - window_start_ms_ > window_ms) [[unlikely]] {
      last_packets_ = packets_;
      last_unclassified_ = unclassified_;
      packets_ = 0;
      unclassified_ = 0;
      window_start_ms_ = now;
    }
    ++packets_;
    last_packet_ms_.store(now, std::memory_order_relaxed);
    if (classified) return;
    ++unclassified_;
    last_unclassified_ms_.store(now, std::memory_order_relaxed);
  }

  std::int64_t packets_per_second(std::int64_t now) const { return is_current(now) ? last_packets_.load() : 0; }
  std::int64_t unclassified_packets_per_second(std::int64_t now) const {
    return is_current(now) ? last_unclassified_.load() : 0;
  }
  std::int64_t last_unclassified_time() const { return last_unclassified_ms_; }
  bool is_silent(std::int64_t now) const { return now - last_packet_ms_ > window_ms; }
  // When it last received a packet; 0 before any.
  std::int64_t last_packet_ms() const { return last_packet_ms_.load(std::memory_order_relaxed); }

 private:
  static constexpr std::int64_t window_ms = 1000;

  bool is_current(std::int64_t now) const { return now - window_start_ms_ <= 2 * window_ms; }

  std::int64_t packets_ = 0;
  std::int64_t unclassified_ = 0;
  std::atomic<std::int64_t> window_start_ms_ = 0;
  std::atomic<std::int64_t> last_packets_ = 0;
  std::atomic<std::int64_t> last_unclassified_ = 0;
  std::atomic<std::int64_t> last_packet_ms_ = 0;
  std::atomic<std::int64_t> last_unclassified_ms_ = 0;
};

}  // namespace ulvo
