// A worker_thread's I/O context, and the rules for when and how long it is polled.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/asio_fwd.h"

namespace ulvo {

class io_poller {
 public:
  // Makes a context of its own when given none.
  io_poller(std::shared_ptr<asio::io_context> context, int interval_ms);
  ~io_poller();

  const std::shared_ptr<asio::io_context>& context() const { return context_; }

  // While held, the context does not stop for lack of work. The caller serialises these two.
  void hold();
  void release();

  // Any thread.
  void request_poll() { requested_ = true; }

  // True at most once per request.
  bool take_turn(std::int64_t now);
  // Runs one ready handler, and more while `work`, which it adds to and returns, is low.
  std::uint64_t poll(std::uint64_t work, const std::atomic<bool>& done);
  void restart_interval();

  // Runs what is still ready, typically the handlers of cancelled operations.
  void poll_leftovers();

 private:
  struct work_guard;

  std::size_t poll_one();

  const std::shared_ptr<asio::io_context> context_;
  std::unique_ptr<work_guard> guard_;
  const std::int64_t interval_ms_;
  std::int64_t last_poll_ms_ = 0;
  std::atomic<bool> requested_{false};
};

}  // namespace ulvo
