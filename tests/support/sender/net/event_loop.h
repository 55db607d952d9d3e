// The thread of a sender or relay. One lock guards all of their state: handlers on the thread hold
// it, and so do calls from outside.
#pragma once

#include <utility>  // Asio needs it first.

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace ulvo::testing::sending {

using std::chrono::steady_clock;

/// Its owner calls `stop` before destroying anything that a handler uses.
class event_loop {
 public:
  using tick_handler = std::function<void(steady_clock::time_point)>;

  /// The handler runs every millisecond.
  void start(tick_handler on_tick);
  void stop();

  [[nodiscard]] std::unique_lock<std::mutex> lock() const { return std::unique_lock(mutex_); }
  boost::asio::io_context& context() { return context_; }

 private:
  void await_tick();

  mutable std::mutex mutex_;
  boost::asio::io_context context_;
  boost::asio::steady_timer timer_{context_};
  tick_handler on_tick_;
  std::thread thread_;
};

}  // namespace ulvo::testing::sending
