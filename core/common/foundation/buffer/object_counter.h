// Named counts of live objects, which buffer_pool_tracker lists in its summary.
//
//   object_counter& sources_alive() {
//     static object_counter counter("data_source");
//     return counter;
//   }
//   counted_object counted_{sources_alive()};  // a member of the counted class
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

namespace ulvo {

// Must have static storage: the tracker keeps its address.
class object_counter {
 public:
  explicit object_counter(std::string_view name);

  void add(std::int64_t amount) noexcept { value_.fetch_add(amount, std::memory_order_relaxed); }
  std::int64_t value() const noexcept { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::int64_t> value_{0};
};

// Adds `amount` to a counter for as long as it lives.
class counted_object {
 public:
  explicit counted_object(object_counter& counter, std::int64_t amount = 1) noexcept
      : counter_(counter), amount_(amount) {
    counter_.add(amount_);
  }
  ~counted_object() { counter_.add(-amount_); }
  counted_object(const counted_object&) = delete;
  counted_object& operator=(const counted_object&) = delete;

  // This object included.
  std::int64_t count() const noexcept { return counter_.value(); }

 private:
  object_counter& counter_;
  std::int64_t amount_;
};

}  // namespace ulvo
