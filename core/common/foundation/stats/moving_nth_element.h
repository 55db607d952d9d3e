// The sample of a given rank among the last N. Ranks count from the LARGEST down.
#pragma once

#include <algorithm>
#include <boost/circular_buffer.hpp>
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace ulvo {

// Allocates only when it holds more distinct values than ever before. Not thread-safe.
template <typename T>
class moving_nth_element {
 public:
  // Holds at least one sample.
  explicit moving_nth_element(int capacity) : arrivals_(static_cast<std::size_t>(std::max(capacity, 1))) {}
  // Not copyable: the arrivals point into the counts.
  moving_nth_element(moving_nth_element&&) noexcept = default;
  moving_nth_element& operator=(moving_nth_element&&) noexcept = default;

  void add(T sample) {
    if (is_full()) drop_oldest();
    const auto entry = entry_for(sample);
    ++entry->second;
    arrivals_.push_back(entry);
  }

  // Rank 0 is the largest sample; a rank out of range gives the nearest end. 0 when empty.
  T nth(int rank) const {
    if (is_empty()) return T{};
    rank = std::clamp(rank, 0, size() - 1);
    return rank > size() / 2 ? walk(counts_.begin(), size() - 1 - rank) : walk(counts_.rbegin(), rank);
  }

  // 0 gives the largest sample and 100 the smallest.
  T nth_percent(int percent) const {
    return nth(static_cast<int>(std::int64_t{std::clamp(percent, 0, 100)} * size() / 100));
  }

  int size() const { return static_cast<int>(arrivals_.size()); }
  bool is_empty() const { return arrivals_.empty(); }
  bool is_full() const { return arrivals_.full(); }

  void reset() {
    while (!is_empty()) drop_oldest();
  }

 private:
  using count_map = std::map<T, int>;

  static T walk(auto entry, int samples_to_pass) {
    for (; samples_to_pass >= entry->second; ++entry) samples_to_pass -= entry->second;
    return entry->first;
  }

  typename count_map::iterator entry_for(T sample) {
    const auto next = counts_.lower_bound(sample);
    if (next != counts_.end() && next->first == sample) return next;
    if (spare_nodes_.empty()) return counts_.emplace_hint(next, sample, 0);
    auto node = std::move(spare_nodes_.back());
    spare_nodes_.pop_back();
    node.key() = sample;
    return counts_.insert(next, std::move(node));
  }

  void drop_oldest() {
    const auto oldest = arrivals_.front();
    arrivals_.pop_front();
    if (--oldest->second == 0) spare_nodes_.push_back(counts_.extract(oldest));
  }

  count_map counts_;
  boost::circular_buffer<typename count_map::iterator> arrivals_;
  std::vector<typename count_map::node_type> spare_nodes_;
};

}  // namespace ulvo
