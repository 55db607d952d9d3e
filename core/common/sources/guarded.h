// A value that one thread replaces while others take copies of it. Its mutex is a leaf: nothing else is locked or
// called back under it, so a reader may hold any other lock.
#pragma once

#include <mutex>
#include <utility>

namespace ulvo {

template <typename T>
class guarded {
 public:
  guarded() = default;
  explicit guarded(T value) : value_(std::move(value)) {}

  T load() const {
    const std::lock_guard lock(mutex_);
    return value_;
  }

  // The old value is destroyed outside the mutex.
  void store(T value) {
    const std::lock_guard lock(mutex_);
    std::swap(value_, value);
  }

  // `change` edits the value in place and must not lock anything.
  void edit(auto change) {
    const std::lock_guard lock(mutex_);
    change(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace ulvo
