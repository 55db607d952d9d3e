// A shared pointer that one thread may replace while others read it. Readers take their own reference, so what they
// call cannot be destroyed under them. (std::atomic<std::shared_ptr> has a data race in libstdc++ 12.)
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace ulvo {

template <typename T>
class shared_slot {
 public:
  shared_slot() = default;
  explicit shared_slot(std::shared_ptr<T> value) : value_(std::move(value)) {}

  std::shared_ptr<T> load() const {
    const std::lock_guard guard(busy_);
    return value_;
  }

  // The old value is destroyed outside the slot, so its destructor may use the slot again.
  std::shared_ptr<T> exchange(std::shared_ptr<T> value) {
    const std::lock_guard guard(busy_);
    value_.swap(value);
    return value;
  }

  void store(std::shared_ptr<T> value) { exchange(std::move(value)); }

 private:
  // Held for a pointer copy only.
  class spin_flag {
   public:
    void lock() {
      while (flag_.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
    }
    void unlock() { flag_.clear(std::memory_order_release); }

   private:
    std::atomic_flag flag_;
  };

  mutable spin_flag busy_;
  std::shared_ptr<T> value_;
};

}  // namespace ulvo
