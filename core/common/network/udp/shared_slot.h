// A shared pointer that one thread may replace while others read it. Readers take their own reference, so what they
// call cannot be destroyed under them. (std::atomic<std::shared_ptr> has a data race in libstdc++ 12.)
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

namespace ulvo {

template <typename T>
class shared_slot {
 public:
  // A copy for one reader that asks with every packet. It keeps its own reference and takes the slot's again only
  // after a replacement, so that readers on two threads do not pass the slot and the pointer's count back and forth.
  // The value it last took lives until the next call after a replacement, or until the view goes.
  class view {
   public:
    explicit view(const shared_slot& slot) : slot_(slot) {}

    // One thread at a time.
    T* get() {
      const std::uint64_t replacements = slot_.replacements_.load(std::memory_order_acquire);
      if (replacements != seen_) {
        held_ = slot_.load();
        seen_ = replacements;
      }
      return held_.get();
    }

   private:
    const shared_slot& slot_;
    std::shared_ptr<T> held_;
    std::uint64_t seen_ = std::numeric_limits<std::uint64_t>::max();
  };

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
    replacements_.fetch_add(1, std::memory_order_release);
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
  std::atomic<std::uint64_t> replacements_{0};
};

}  // namespace ulvo
