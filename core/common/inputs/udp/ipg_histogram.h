// Counts the gaps between arriving packets ("inter-packet gaps") in 128 buckets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ulvo {

// By the middle of each bucket.
struct ipg_summary {
  std::uint64_t count = 0;
  std::uint64_t min = 0;
  std::uint64_t max = 0;
  std::uint64_t average = 0;
  std::uint64_t deviation = 0;

  bool operator==(const ipg_summary&) const = default;
};

class ipg_histogram {
 public:
  static constexpr std::size_t bucket_count = 128;
  // The largest sample of each bucket, rising. The first and the last bucket also take what lies outside.
  using bound_table = std::array<std::int32_t, bucket_count>;
  using count_table = std::array<std::uint64_t, bucket_count>;

  // For 90 kHz ticks: steps of 0.1 ms at first and of 100 ms at last, up to 1.1 s.
  static const bound_table& bounds();

  void add(std::int32_t gap);
  void clear() { counts_ = {}; }
  // What was added since `earlier` was copied from this histogram.
  ipg_histogram difference(const ipg_histogram& earlier) const;

  const count_table& counts() const { return counts_; }
  ipg_summary summary() const;

 private:
  count_table counts_{};
};

}  // namespace ulvo
