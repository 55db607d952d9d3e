#include "foundation/thread/io_poller.h"

#include <utility>

#include "foundation/log/log.h"
#include "foundation/thread/guarded_call.h"
#include "foundation/time/clock.h"
#include "platform/asio.h"

namespace ulvo {
namespace {

// Keeps a flood of handlers from starving the receive functions.
constexpr std::uint64_t max_work_per_pass = 20;
constexpr int max_leftover_polls = 100;

}  // namespace

struct io_poller::work_guard {
  asio::executor_work_guard<asio::io_context::executor_type> work;
};

io_poller::io_poller(std::shared_ptr<asio::io_context> context, int interval_ms)
    : context_(context ? std::move(context) : std::make_shared<asio::io_context>()), interval_ms_(interval_ms) {
  hold();
}

io_poller::~io_poller() = default;

void io_poller::hold() {
  if (!guard_) guard_ = std::make_unique<work_guard>(work_guard{asio::make_work_guard(*context_)});
}

void io_poller::release() { guard_.reset(); }

bool io_poller::take_turn(std::int64_t now) {
  return requested_.exchange(false) || last_poll_ms_ == 0 || now < last_poll_ms_ || last_poll_ms_ + interval_ms_ < now;
}

std::uint64_t io_poller::poll(std::uint64_t work, const std::atomic<bool>& done) {
  std::size_t handlers = 0;
  do {
    handlers = poll_one();
    work += handlers;
  } while (!done && handlers != 0 && work < max_work_per_pass);
  if (handlers != 0) {
    ULVO_LOG_DEBUG(log_module::general) << "worker_thread::run_one() io_servce, polled=" << handlers
                                        << " total=" << work;
  }
  return work;
}

void io_poller::restart_interval() { last_poll_ms_ = now_ms(); }

void io_poller::poll_leftovers() {
  for (int polls = 1; polls <= max_leftover_polls; ++polls) {
    context_->restart();
    std::size_t handlers = 0;
    if (guarded_call([&] { handlers = context_->poll(); }) && handlers == 0) break;
    if (polls < max_leftover_polls) {
      ULVO_LOG_DEBUG(log_module::general) << "worker_thread::thread performing poll " << polls;
    }
  }
  // Running out of work has stopped the context, which would cost the next thread its first poll.
  context_->restart();
}

// Asio reports a failed poll by throwing, as it does a handler's failure; either counts as one handler.
std::size_t io_poller::poll_one() {
  std::size_t handlers = 1;
  guarded_call([&] { handlers = context_->poll_one(); });
  context_->restart();
  return handlers;
}

}  // namespace ulvo
