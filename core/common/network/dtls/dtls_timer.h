// A timer that any thread may start or cancel.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/asio.h"

namespace ulvo {

class dtls_timer {
 public:
  explicit dtls_timer(asio::io_context& io) : timer_(io) {}

  // Replaces a wait in progress. `on_expiry` runs on the I/O context, never for a cancelled wait,
  // and must hold a strong reference to whatever owns this timer.
  void start(std::chrono::milliseconds delay, std::function<void()> on_expiry);
  // True when a wait was in progress.
  bool cancel();

 private:
  [[nodiscard]] bool is_current(std::uint64_t wait);

  std::mutex mutex_;
  asio::steady_timer timer_;
  // Asio cannot recall a wait that has expired and is queued to run; this count tells it apart.
  std::uint64_t current_wait_ = 0;
};

}  // namespace ulvo
