// A ring in which an entry lives at its sequence number modulo the capacity, and which knows its oldest
// and newest entry. It holds the packets of the reorder and recovery filters and the FEC blocks.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

namespace ulvo {

// T is a nullable handle: a default-constructed T converts to false and marks a free slot.
template <typename T>
class indexed_queue {
 public:
  // Makes room for twice `size` entries, rounded up to a power of two, but for no more than 2^max_bits.
  indexed_queue(uint32_t size, int max_bits)
      : slots_(static_cast<size_t>(std::min(std::bit_ceil(2 * std::max<uint64_t>(size, 1)), uint64_t{1} << max_bits))),
        mask_(static_cast<uint32_t>(slots_.size() - 1)) {}

  indexed_queue(const indexed_queue&) = delete;
  indexed_queue& operator=(const indexed_queue&) = delete;

  // Returns what the slot held before. A slot up to half the ring past the newest entry becomes the
  // newest; any other slot outside the occupied stretch becomes the oldest.
  T put(uint32_t sequence, T value) {
    const uint32_t index = sequence & mask_;
    if (empty_) {
      empty_ = false;
      head_ = tail_ = index;
    } else if (distance(head_, index) > span()) {
      (distance(tail_, index) <= half_capacity() ? tail_ : head_) = index;
    }
    return std::exchange(slots_[index], std::move(value));
  }

  // These give the empty handle when the queue is empty.
  const T& front() const { return slots_[head_]; }
  const T& back() const { return slots_[tail_]; }
  T pop_front() {
    T oldest = std::exchange(slots_[head_], T{});
    empty_ = head_ == tail_;
    while (head_ != tail_ && !slots_[head_]) head_ = (head_ + 1) & mask_;
    return oldest;
  }

  // The slot this far past the oldest entry; empty beyond the newest.
  const T& ahead_of_front(uint32_t steps) const { return slots_[(head_ + steps) & mask_]; }

  // The slot of this sequence number, whatever it holds.
  const T& item(uint32_t sequence) const { return slots_[sequence & mask_]; }

  // Touches only the occupied stretch: the largest ring has a million slots.
  void clear() {
    while (!empty_) pop_front();
    head_ = tail_ = 0;
  }

  // Visits the entries, oldest first, until `matches` accepts one.
  template <typename Predicate>
  const T* find_if(Predicate&& matches) const {
    for (uint32_t step = 0; step <= span(); ++step) {
      const T& entry = item(head_ + step);
      if (entry && matches(entry)) return &entry;
    }
    return nullptr;
  }

  template <typename Visitor>
  void for_each(Visitor&& visit) const {
    find_if([&visit](const T& entry) {
      visit(entry);
      return false;
    });
  }

  // Slots from the oldest to the newest entry; 0 for a single entry.
  uint32_t span() const { return distance(head_, tail_); }
  bool is_empty() const { return empty_; }
  bool full() const { return span() == mask_; }
  uint32_t capacity() const { return mask_ + 1; }
  uint32_t half_capacity() const { return capacity() / 2; }

 private:
  uint32_t distance(uint32_t from, uint32_t to) const { return (to - from) & mask_; }

  std::vector<T> slots_;
  uint32_t mask_;
  uint32_t head_ = 0;
  uint32_t tail_ = 0;
  bool empty_ = true;
};

}  // namespace ulvo
