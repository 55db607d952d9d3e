/*
 * Runs a timer on its own thread that rearms itself and then calls the tick handler under the
 * lock.
 */
#include "support/sender/net/event_loop.h"

namespace ulvo::testing::sending {

void event_loop::start(tick_handler on_tick) {
  on_tick_ = std::move(on_tick);
  await_tick();
  thread_ = std::thread([this] { context_.run(); });
}

// Must be called without holding the lock, since join waits for a running handler that may itself
// be waiting for it.
void event_loop::stop() {
  context_.stop();
  if (thread_.joinable()) thread_.join();
}

void event_loop::await_tick() {
  timer_.expires_after(std::chrono::milliseconds(1));
  timer_.async_wait([this](const boost::system::error_code& error) {
    if (error) return;
    await_tick();
    const auto held = lock();
    on_tick_(steady_clock::now());
  });
}

}  // namespace ulvo::testing::sending
