// The deadline by which an aggregator hands over what it holds. Its owner calls it under its own lock.
#pragma once

#include <chrono>
#include <utility>

#include "platform/asio.h"

namespace ulvo {

class spill_timer {
 public:
  // With a period of 0 or less it never expires.
  spill_timer(asio::io_context& io, int period_ms) : timer_(io), period_(period_ms) {}

  // A cancellation can come too late for a wait that has just ended, so `on_wait_end` must take the
  // owner's lock and ask expired().
  template <typename Handler>
  void restart(Handler on_wait_end) {
    if (period_.count() <= 0) return;
    running_ = true;
    timer_.expires_after(period_);
    timer_.async_wait([handler = std::move(on_wait_end)](const boost::system::error_code& error) {
      if (!error) handler();
    });
  }

  void cancel() {
    if (std::exchange(running_, false)) timer_.cancel();
  }

  bool expired() const { return running_ && timer_.expiry() <= asio::steady_timer::clock_type::now(); }

 private:
  asio::steady_timer timer_;
  std::chrono::milliseconds period_;
  bool running_ = false;
};

}  // namespace ulvo
