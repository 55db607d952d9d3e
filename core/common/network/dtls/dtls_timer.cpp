/*
 * Every start and cancel raises a count under the mutex, and an expired wait runs its handler only
 * if the count still equals its own number.
 */
#include "network/dtls/dtls_timer.h"

#include <utility>

namespace ulvo {

void dtls_timer::start(std::chrono::milliseconds delay, std::function<void()> on_expiry) {
  const std::lock_guard lock(mutex_);
  timer_.expires_after(delay);
  timer_.async_wait(
      [this, wait = ++current_wait_, on_expiry = std::move(on_expiry)](const boost::system::error_code& error) {
        // is_current has released the mutex before on_expiry runs, so the handler may start or
        // cancel this timer without deadlock.
        if (!error && is_current(wait)) on_expiry();
      });
}

bool dtls_timer::cancel() {
  const std::lock_guard lock(mutex_);
  ++current_wait_;
  return timer_.cancel() > 0;
}

bool dtls_timer::is_current(std::uint64_t wait) {
  const std::lock_guard lock(mutex_);
  return wait == current_wait_;
}

}  // namespace ulvo
