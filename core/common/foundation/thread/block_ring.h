// A bounded queue for exactly one producer thread and one consumer thread, neither of which ever waits, that holds
// its values in blocks taken only as it fills: a queue that may have to hold many seconds of packets, but mostly
// holds a fraction of a second, costs what it holds. Blocks that the consumer has left are the producer's to reuse,
// so a push allocates only when the queue is longer than it has ever been.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace ulvo {

// The blocks form one chain: first_ ... reading_ ... writing_. Those before the consumer's block are spent.
template <typename T, std::size_t BlockValues = 256>
class block_ring {
  static_assert(BlockValues > 0);

 public:
  explicit block_ring(std::size_t limit) : limit_(limit), first_(new block), reading_(first_), writing_(first_) {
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
  std::size_t write_available() const {
    return limit_ - (pushed_.load(std::memory_order_relaxed) - popped_.load(std::memory_order_acquire));
  }

  // Consumer only; front and pop while read_available() is above 0.
  std::size_t read_available() const {
    return pushed_.load(std::memory_order_acquire) - popped_.load(std::memory_order_relaxed);
  }
  T& front() const {
    return read_index_ < BlockValues ? *read_block_->value(read_index_) : *read_block_->next->value(0);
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
    const std::size_t pushed = pushed_.load(std::memory_order_relaxed);
    if (pushed - popped_.load(std::memory_order_acquire) >= limit_) return false;
    if (write_index_ == BlockValues) {
      block* next = spare_block();
      writing_->next = next;
      writing_ = next;
      write_index_ = 0;
    }
    new (writing_->at(write_index_)) T(std::forward<Value>(value));
    ++write_index_;
    pushed_.store(pushed + 1, std::memory_order_release);
    return true;
  }

  struct block {
    void* at(std::size_t index) { return storage[index].data(); }
    T* value(std::size_t index) { return std::launder(reinterpret_cast<T*>(storage[index].data())); }

    struct alignas(T) place : std::array<std::byte, sizeof(T)> {};
    std::array<place, BlockValues> storage;
    block* next = nullptr;
  };

  block* spare_block() {
    if (first_ == reading_.load(std::memory_order_acquire)) {
      ++blocks_;
      return new block;
    }
    block* spare = std::exchange(first_, first_->next);
    spare->next = nullptr;
    return spare;
  }

  const std::size_t limit_;
  std::atomic<std::size_t> pushed_{0};
  std::atomic<std::size_t> popped_{0};
  block* first_;                 // The producer's.
  std::atomic<block*> reading_;  // The consumer's block, as the producer may see it.
  block* writing_;               // The producer's.
  std::size_t write_index_ = 0;  // The producer's.
  block* read_block_ = nullptr;  // The consumer's.
  std::size_t read_index_ = 0;   // The consumer's.
  std::size_t blocks_ = 0;       // The producer's.
};

}  // namespace ulvo
