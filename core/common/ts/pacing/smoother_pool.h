// Runs several pcr_smoothers on one thread. A slot is filled, then started, then stopped, which empties it.
// Each slot is managed from one thread at a time, and never from a handler of its smoothers.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "ts/pacing/pcr_smoother.h"

namespace ulvo {

class smoother_pool {
 public:
  static constexpr int slot_count = 64;

  /// The pool of the process.
  static smoother_pool& instance();

  /// Adds a smoother named after the slot. Null when there is no such slot or its thread runs.
  std::shared_ptr<pcr_smoother> create_pooled(int index, smoothed_handler* handler, pcr_smoother_settings settings);

  /// False when there is no such slot, its thread runs already or it has no smoothers.
  bool thread_pool_setup(int index, int priority_percent, bool fast_idle);

  /// False when there is no such slot or its thread does not run.
  bool thread_pool_stop(int index);

 private:
  struct thread_pool_entry {
    ~thread_pool_entry() { stop(); }

    bool running() const { return thread.joinable(); }
    void run(int index, bool fast_idle) const;
    bool work_on_all() const;
    void stop();

    /// Changed only while the thread does not run.
    std::vector<std::shared_ptr<pcr_smoother>> smoothers;
    std::atomic<bool> stopping{false};
    std::thread thread;
  };

  thread_pool_entry* find_slot(int index);

  std::array<thread_pool_entry, slot_count> slots_;
};

}  // namespace ulvo
