// An unbounded queue for exactly one producer thread and one consumer thread, neither of which ever
// waits. Nodes are reused, so a push allocates only when the queue is longer than it has ever been.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace ulvo {

// The nodes form one chain: first_ ... divider_ ... last_. Those before the divider are spent and the
// producer's to reuse; those behind it hold the queued values.
template <typename T>
class atomic_dynamic_queue {
 public:
  atomic_dynamic_queue() : first_(new node), divider_(first_), last_(first_) {}
  atomic_dynamic_queue(const atomic_dynamic_queue&) = delete;
  atomic_dynamic_queue& operator=(const atomic_dynamic_queue&) = delete;

  // Both threads must have stopped using the queue.
  ~atomic_dynamic_queue() {
    while (first_ != nullptr) delete std::exchange(first_, first_->next);
  }

  // Producer only.
  void push(T value) {
    node* added = spare_node();
    added->value = std::move(value);
    added->next = nullptr;
    last_.load(std::memory_order_relaxed)->next = added;
    last_.store(added, std::memory_order_release);
    ++count_;
  }

  // Consumer only. Null when empty; otherwise valid until the next pop.
  T* front() {
    node* next = next_node();
    return next != nullptr ? &next->value : nullptr;
  }

  // Consumer only. False, with `out` untouched, when empty.
  bool pop(T& out) {
    node* next = next_node();
    if (next == nullptr) return false;
    out = std::exchange(next->value, T{});
    divider_.store(next, std::memory_order_release);
    --count_;
    return true;
  }

  // Any thread. It lags behind a push or pop under way, and so can be -1 for a moment.
  std::int64_t count() const { return count_; }

 private:
  struct node {
    T value{};
    node* next = nullptr;
  };

  node* spare_node() {
    if (first_ == divider_.load(std::memory_order_acquire)) return new node;
    return std::exchange(first_, first_->next);
  }

  node* next_node() const {
    node* divider = divider_.load(std::memory_order_relaxed);
    return divider == last_.load(std::memory_order_acquire) ? nullptr : divider->next;
  }

  node* first_;
  std::atomic<node*> divider_;
  std::atomic<node*> last_;
  std::atomic<std::int64_t> count_{0};
};

}  // namespace ulvo
