// Measures what a level or a group puts out. One thread counts; any may sample and read.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "failover/packets/datagrams.h"
#include "foundation/stats/bitrate_meter.h"
#include "foundation/time/clock.h"
#include "protocol/messages/statistics_blocks.h"

namespace ulvo {

class output_meter {
 public:
  void count(std::size_t packet_bytes) {
    bytes_.add(static_cast<std::int64_t>(packet_bytes));
    packets_.add(1);
    if (first_counted_ms_.load(std::memory_order_relaxed) == 0) [[unlikely]]
      first_counted_ms_.store(now_ms(), std::memory_order_relaxed);
  }

  // Does nothing within a second of the last sample, which it tells without the lock: a level asks at every pass.
  void sample_bitrate(std::int64_t now) {
    if (now - sampled_ms_.load(std::memory_order_relaxed) <= ms_per_second) return;
    sample(now);
  }

  // A reset leaves these as they are. The mean is seven packets' worth until a sample has seen a datagram.
  std::int64_t peak_bitrate() const { return peak_bitrate_; }
  // Whether a sample has measured a whole second of output: the first one that saw any may have begun before it did.
  bool measured_whole_second() const { return measured_whole_second_; }
  std::int64_t mean_datagram_bytes() const { return mean_datagram_bytes_; }

  receive_statistics get_statistics() {
    constexpr std::uint64_t rate_per_packet = 8;  // The meter takes whatever it counts for bytes.
    const std::int64_t now = now_ms();
    sample_bitrate(now);
    const std::lock_guard lock(sampling_);
    packets_.update(now);
    return {.packets = packets_.total(),
            .bytes = bytes_.total(),
            .bit_rate = static_cast<std::uint32_t>(bytes_.rate()),
            .packet_rate = static_cast<std::uint32_t>(packets_.rate() / rate_per_packet)};
  }

  void reset() {
    const std::lock_guard lock(sampling_);
    bytes_.reset();
    packets_.reset();
  }

 private:
  [[gnu::noinline]] void sample(std::int64_t now) {
    const std::lock_guard lock(sampling_);
    if (now - sampled_ms_.load(std::memory_order_relaxed) <= ms_per_second) return;
    const std::int64_t from_ms = sampled_ms_.exchange(now, std::memory_order_relaxed);
    bytes_.update(now);
    peak_bitrate_ = std::max(peak_bitrate(), static_cast<std::int64_t>(bytes_.rate()));
    const std::int64_t first_counted_ms = first_counted_ms_.load(std::memory_order_relaxed);
    if (from_ms != 0 && first_counted_ms != 0 && first_counted_ms <= from_ms && bytes_.rate() > 0)
      measured_whole_second_ = true;
    if (const std::uint64_t packets = packets_.total(); packets > 0) {
      const auto mean = static_cast<std::int64_t>((bytes_.total() + packets / 2) / packets);
      mean_datagram_bytes_ = std::clamp(mean, static_cast<std::int64_t>(ts_packet_size), datagram_bytes);
    }
  }

  bitrate_meter bytes_;
  bitrate_meter packets_;
  std::mutex sampling_;
  std::atomic<std::int64_t> sampled_ms_ = 0;  // Written under the lock.
  std::atomic<std::int64_t> peak_bitrate_ = 0;
  std::atomic<std::int64_t> first_counted_ms_ = 0;
  std::atomic<bool> measured_whole_second_ = false;
  std::atomic<std::int64_t> mean_datagram_bytes_ = datagram_bytes;
};

}  // namespace ulvo
