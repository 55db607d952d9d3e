// A bounded queue for exactly one producer thread and one consumer thread, neither of which ever waits, that holds
// its values in blocks taken only as it fills: a queue that may have to hold many seconds of packets, but mostly
// holds a fraction of a second, costs what it holds. Blocks that the consumer has left are the producer's to reuse,
// so a push allocates only when the queue is longer than it has ever been.
// What each thread writes lies in cache lines of its own, and the producer checks for room against the count of
// values taken that it saw last, which is read again only where that would leave no room: so neither thread makes
// the other fetch a line anew but for the one that tells what came, or what was taken.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace ulvo {

// The blocks form one chain: first_ ... reading_ ... writing_. Those before the consumer's block are spent.
template <typename T, std::size_t BlockValues = 256>
class block_ring {
  static_assert(BlockValues > 0);

 public:
  explicit block_ring(std::size_t limit) : limit_(limit), first_(new block), writing_(first_), reading_(first_) {
    read_block_ = first_;
    blocks_ = 1;
  }
  block_ring(const block_ring&) = delete;
  block_ring& operator=(const block_ring&) = delete;

  // Both threads must have stopped using the ring.
  ~block_ring() {
    while (read_available() > 0) pop();
    while (first_ != nullptr) delete std::exchange(first_, first_->next);
  }

  // Producer only. False, with the ring unchanged, when it holds `limit` values.
  bool push(const T& value) { return emplace(value); }
  // The same, moving the value in; a refused value is left as it was.
  bool push(T&& value) { return emplace(std::move(value)); }
  // Producer only. Constructs a value from `args` at the back, where the consumer does not see it until publish(),
  // so that a large value is made in its place rather than moved there; null, with nothing constructed and `args`
  // left as they were, when the ring holds `limit` values. The producer publishes the value, or destroys it with
  // discard(), before it pushes anything else.
  template <typename... Args>
  T* construct_back(Args&&... args) {
    const std::size_t pushed = pushed_.load(std::memory_order_relaxed);
    if (pushed - popped_seen_ >= limit_) {
      popped_seen_ = popped_.load(std::memory_order_acquire);
      if (pushed - popped_seen_ >= limit_) return nullptr;
    }
    if (write_index_ == BlockValues) {
      block* next = spare_block();
      writing_->next = next;
      writing_ = next;
      write_index_ = 0;
    }
    return new (writing_->at(write_index_)) T(std::forward<Args>(args)...);
  }
  void publish() {
    ++write_index_;
    pushed_.store(pushed_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }
  void discard() { std::destroy_at(writing_->value(write_index_)); }

  std::size_t write_available() const {
    return limit_ - (pushed_.load(std::memory_order_relaxed) - popped_.load(std::memory_order_acquire));
  }
  // Producer only. Whether it holds `limit` values; as write_available() == 0, but without fetching the consumer's
  // count while the one seen last leaves room.
  bool full() {
    const std::size_t pushed = pushed_.load(std::memory_order_relaxed);
    if (pushed - popped_seen_ < limit_) return false;
    popped_seen_ = popped_.load(std::memory_order_acquire);
    return pushed - popped_seen_ >= limit_;
  }

  // Consumer only; front and pop while read_available() is above 0.
  std::size_t read_available() const {
    return pushed_.load(std::memory_order_acquire) - popped_.load(std::memory_order_relaxed);
  }
  T& front() const {
    return read_index_ < BlockValues ? *read_block_->value(read_index_) : *read_block_->next->value(0);
  }
  // Consumer only. Asks the processor for the count of what came and for the lines of the front values, which the
  // producer wrote on another processor, ahead of reading them. Changes nothing. Always inline: the compiler takes a
  // call that only prefetches for one without effect, and drops it.
  [[gnu::always_inline]] void prefetch_front() const {
    __builtin_prefetch(&pushed_);
    if (read_index_ == BlockValues) return;
    const auto* front = reinterpret_cast<const std::byte*>(read_block_->at(read_index_));
    __builtin_prefetch(front);
    __builtin_prefetch(front + line_bytes);
  }
  // Consumer only. Calls `look` with the values that front and pop would give next, oldest first, at most `most` of
  // them, and leaves them queued.
  template <typename Look>
  void look_ahead(std::size_t most, Look look) const {
    const block* at = read_block_;
    std::size_t index = read_index_;
    for (std::size_t left = std::min(read_available(), most); left > 0; --left, ++index) {
      if (index == BlockValues) {
        at = at->next;
        index = 0;
      }
      look(*at->value(index));
    }
  }
  // The same, from the front on for as long as `look` returns true.
  template <typename Look>
  void look_ahead_while(Look look) const {
    walk_ahead_while(*this, look);
  }
  // The same, where `look` may change the values, which stay in their places.
  template <typename Look>
  void change_ahead_while(Look look) {
    walk_ahead_while(*this, look);
  }
  void pop() {
    if (read_index_ == BlockValues) {
      read_block_ = read_block_->next;
      read_index_ = 0;
      reading_.store(read_block_, std::memory_order_release);
    }
    std::destroy_at(read_block_->value(read_index_));
    ++read_index_;
    popped_.store(popped_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }

  // The producer's count of the blocks that it took, for tests.
  std::size_t blocks() const { return blocks_; }

 private:
  template <typename Value>
  bool emplace(Value&& value) {
    if (construct_back(std::forward<Value>(value)) == nullptr) return false;
    publish();
    return true;
  }

  struct block {
    void* at(std::size_t index) { return storage[index].data(); }
    const void* at(std::size_t index) const { return storage[index].data(); }
    T* value(std::size_t index) { return std::launder(reinterpret_cast<T*>(storage[index].data())); }
    const T* value(std::size_t index) const { return std::launder(reinterpret_cast<const T*>(storage[index].data())); }

    struct alignas(T) place : std::array<std::byte, sizeof(T)> {};
    std::array<place, BlockValues> storage;
    block* next = nullptr;
  };

  // Calls `look` on each value from the front on for as long as it returns true; the values are const where the ring
  // is.
  template <typename Ring, typename Look>
  static void walk_ahead_while(Ring& ring, Look& look) {
    using block_pointer = std::conditional_t<std::is_const_v<Ring>, const block*, block*>;
    block_pointer at = ring.read_block_;
    std::size_t index = ring.read_index_;
    for (std::size_t left = ring.read_available(); left > 0; --left, ++index) {
      if (index == BlockValues) {
        at = at->next;
        index = 0;
      }
      if (!look(*at->value(index))) return;
    }
  }

  block* spare_block() {
    if (first_ == reading_.load(std::memory_order_acquire)) {
      ++blocks_;
      return new block;
    }
    block* spare = std::exchange(first_, first_->next);
    spare->next = nullptr;
    return spare;
  }

  // The size of a cache line on the processors that Ulvo runs on.
  static constexpr std::size_t line_bytes = 64;

  // The producer's line.
  alignas(line_bytes) const std::size_t limit_;
  std::atomic<std::size_t> pushed_{0};
  std::size_t popped_seen_ = 0;  // popped_ as the producer read it last, which it never exceeds.
  block* first_;
  block* writing_;
  std::size_t write_index_ = 0;
  std::size_t blocks_ = 0;
  // The consumer's line.
  alignas(line_bytes) std::atomic<std::size_t> popped_{0};
  std::atomic<block*> reading_;  // The consumer's block, as the producer may see it.
  block* read_block_ = nullptr;
  std::size_t read_index_ = 0;
};

}  // namespace ulvo
