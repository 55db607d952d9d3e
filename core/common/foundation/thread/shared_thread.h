// A thread that any number of others may wait for, and whose owner may die on it.
#pragma once

#include <mutex>
#include <thread>
#include <utility>

namespace ulvo {

class shared_thread {
 public:
  shared_thread() = default;
  shared_thread(const shared_thread&) = delete;
  shared_thread& operator=(const shared_thread&) = delete;

  // Never waits: it may be running on the thread itself, as that thread drops the last reference.
  ~shared_thread() {
    if (thread_.joinable()) thread_.detach();
  }

  // At most once.
  template <typename Body>
  void start(Body&& body) {
    const std::lock_guard lock(mutex_);
    thread_ = std::thread(std::forward<Body>(body));
  }

  // Returns once the thread has ended, or at once when it never started. Not from the thread itself.
  void join() {
    const std::lock_guard lock(mutex_);
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::mutex mutex_;
  std::thread thread_;
};

}  // namespace ulvo
