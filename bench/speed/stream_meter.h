// Counts what one receiver delivers of the measured stretch of the stream, and how late.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ulvo::bench {

// Shared by all receivers of a trial. Its size is fixed, so that it adds nothing to a receiver's memory as it runs.
class delay_histogram {
 public:
  void add(std::chrono::nanoseconds delay);

  // The delay that this share (0 to 1) of the payloads did not exceed.
  double quantile_ms(double share) const;

 private:
  static constexpr std::chrono::microseconds step{250};
  static constexpr std::chrono::seconds longest{6};  // more than the longest latency measured

  std::vector<std::uint32_t> counts_ = std::vector<std::uint32_t>(longest / step + 1);
  std::uint64_t total_ = 0;
};

class stream_meter {
 public:
  stream_meter(std::uint64_t length, delay_histogram& delays) : length_(length), delays_(delays) {}

  // The stretch of `length` payloads begins this many after the latest one taken.
  void begin_after(std::uint64_t payloads) { first_ = next_ + payloads; }

  void take(std::span<const std::uint8_t> payloads);

  bool has_data() const { return next_ > 0; }
  bool has_begun() const { return first_ && next_ > *first_; }
  bool has_ended() const { return first_ && next_ >= *first_ + length_; }

  // A payload that comes out of order is of no use to a player, and counts as lost.
  std::uint64_t lost() const { return length_ - delivered_; }

 private:
  std::uint64_t length_;
  delay_histogram& delays_;
  std::optional<std::uint64_t> first_;
  std::uint64_t next_ = 0;
  std::uint64_t delivered_ = 0;
};

}  // namespace ulvo::bench
