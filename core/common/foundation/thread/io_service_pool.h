// A fixed number of I/O contexts, each polled by a thread of its own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/thread/thread_pool_properties.h"
#include "platform/asio_fwd.h"

namespace ulvo {

struct io_pool_settings {
  thread_pool_properties threads{};
  // Thread n is called <name>_<n>.
  std::string name{};
  std::optional<int> priority_percent{};
  // An idle thread sleeps 1 ms rather than 5.
  bool fast_idle = false;
};

// Must be held by a shared_ptr. Running threads keep the pool alive, so the owner has to stop() it.
// Every call may come from any thread, the pool's own included.
class io_service_pool : public std::enable_shared_from_this<io_service_pool> {
 public:
  using context_ptr = std::shared_ptr<asio::io_context>;

  explicit io_service_pool(io_pool_settings settings);
  ~io_service_pool();

  // Thread n begins to poll after n * stagger_ms.
  void start(int stagger_ms = 0);
  // For good: the contexts are dropped. With `join`, waits for every thread but the calling one.
  void stop(bool join = true);

  // For a thread that is stuck in a handler, so neither waits for it. They do nothing when the slot no
  // longer holds `expected`.
  void restart_thread(std::size_t index, const context_ptr& expected);
  void stop_thread(std::size_t index, const context_ptr& expected);

  // The index counts modulo the size. Null for a slot that was stopped, and for a pool of size 0.
  context_ptr get_io_service(std::uint64_t index) const;
  context_ptr get_next_io_service() { return get_io_service(next_++); }
  context_ptr first_io_service() const { return get_io_service(0); }

 private:
  struct slot {
    context_ptr context;
    // Each thread has its own, so that its successor cannot keep it running.
    std::shared_ptr<std::atomic<bool>> stopped;
    std::thread thread;
  };

  static std::thread vacate(slot& place);
  bool vacate_without_waiting(std::size_t index, const context_ptr& expected);
  void start_thread(std::size_t index, int stagger_ms);
  void prepare_thread(std::size_t index) const;
  void run_thread(std::size_t index, asio::io_context& context, const std::atomic<bool>& stopped) const;

  const io_pool_settings settings_;
  std::atomic<std::uint64_t> next_{0};
  mutable std::mutex mutex_;
  std::vector<slot> slots_;
  bool running_ = false;
};

}  // namespace ulvo
