/*
 * Keeps the request to repeat, the timer and the next delay under one mutex. Scheduling raises the
 * delay, a connection or a cancel puts it back, and a connection leaves the request in place for
 * the next loss.
 */
#include "client/core/reconnect_plan.h"

#include <algorithm>
#include <utility>

namespace ulvo {

void reconnect_plan::remember(const connect_request& request) {
  const std::lock_guard lock(mutex_);
  request_ = request.auto_reconnect ? std::optional(request) : std::nullopt;
}

std::optional<connect_request> reconnect_plan::request() const {
  const std::lock_guard lock(mutex_);
  return request_;
}

std::optional<std::chrono::milliseconds> reconnect_plan::schedule(client_error error, timer_handler on_timer) {
  const std::lock_guard lock(mutex_);
  if (request_ && !request_->reconnect_always && is_permanent(error)) request_.reset();
  if (!request_) return std::nullopt;

  timer_.expires_after(next_delay_);
  timer_.async_wait(std::move(on_timer));
  // Returns the delay just armed and stores the next: 100 ms, 200, 400 and so on up to 12800,
  // where it stays.
  return std::exchange(next_delay_, std::min(2 * next_delay_, longest_delay));
}

void reconnect_plan::on_connected() {
  const std::lock_guard lock(mutex_);
  timer_.cancel();
  next_delay_ = first_delay;
}

bool reconnect_plan::cancel() {
  const std::lock_guard lock(mutex_);
  timer_.cancel();
  next_delay_ = first_delay;
  return std::exchange(request_, std::nullopt).has_value();
}

}  // namespace ulvo
