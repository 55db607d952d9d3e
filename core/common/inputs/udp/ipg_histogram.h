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
  static const bound_table& gap_bounds();

  // Without a table the buckets share the range up to `scale` evenly; with a scale of 0 nothing is counted.
  explicit ipg_histogram(std::int32_t scale = 1) : scale_(scale) {}

  // Clears the counts. The table has to outlive the histogram and its copies.
  void set_bounds(const bound_table& bounds);
  // Null without a table.
  const bound_table* bounds() const { return bounds_; }

  void add(std::int32_t gap);
  void clear() { counts_ = {}; }
  // What was added since `earlier` was copied from this histogram.
  ipg_histogram difference(const ipg_histogram& earlier) const;

  const count_table& counts() const { return counts_; }
  // It needs a table.
  ipg_summary summary() const;

 private:
  std::int32_t scale_;
  const bound_table* bounds_ = nullptr;
  count_table counts_{};
};

}  // namespace ulvo
