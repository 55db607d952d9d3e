#include "foundation/thread/worker_thread.h"

#include <openssl/crypto.h>

#include <utility>

#include "foundation/log/log.h"
#include "foundation/thread/shared_thread.h"
#include "foundation/time/clock.h"
#include "platform/thread.h"

namespace ulvo {
namespace {

constinit std::atomic<int> workers_alive{0};
constinit thread_local const worker_thread* worker_of_this_thread = nullptr;

}  // namespace

// The time from one resume() to the end of its thread. Each has its own done flag, so resuming the worker
// cannot revive a thread that is on its way out.
struct worker_thread::shift {
  std::atomic<bool> done{false};
  bool restart_requested = false;
  // Somebody waits for this thread to end, so it may not restart.
  bool relieved = false;
  shared_thread thread;
};

worker_thread::worker_thread(worker_settings settings)
    : no_thread_(settings.no_thread),
      name_(std::move(settings.name)),
      busy_poll_(settings.busy_poll),
      io_(std::move(settings.io_context), settings.poll_interval_ms) {
  const int alive = ++workers_alive;
  ULVO_LOG_DEBUG(log_module::general) << "worker_thread::worker_thread created. objcount=" << alive;
}

worker_thread::~worker_thread() {
  const int alive = --workers_alive;
  ULVO_LOG_DEBUG(log_module::general) << "worker_thread::~worker_thread created. objcount=" << alive;
  OPENSSL_thread_stop();
  ULVO_LOG_DEBUG(log_module::general) << "worker_thread::~worker_thread openssl thread stopped";
  try {
    halt();
  } catch (const std::exception& failure) {
    ULVO_LOG_INFO(log_module::general) << "worker_thread::~worker_thread exception caught. ex=" << failure.what();
  } catch (...) {
    ULVO_LOG_INFO(log_module::general) << "worker_thread::~worker_thread exception caught";
  }
  ULVO_LOG_DEBUG(log_module::general) << "worker_thread::~worker_thread stop done";
}

void worker_thread::resume() {
  const std::lock_guard lock(mutex_);
  if (shift_ && !shift_->done) return;
  io_.hold();
  ULVO_LOG_DEBUG(log_module::general) << "worker_thread::resume - created new work - m_done=" << false;

  auto next = std::make_shared<shift>();
  if (!no_thread_) {
    if (thread_id_ != 0) {
      ULVO_LOG_DEBUG(log_module::general)
          << "worker_thread::resume - creating a new thread. old thread ID=" << thread_id_;
    }
    next->thread.start([self = shared_from_this(), previous = shift_, next]() mutable {
      if (previous) std::exchange(previous, nullptr)->thread.join();
      self->thread(*next);
    });
  }
  if (shift_) shift_->relieved = true;
  shift_ = std::move(next);
}

void worker_thread::pause() {
  ULVO_LOG_DEBUG(log_module::general) << "worker_thread::pause self=" << is_current_thread() << " done=" << is_done();
  if (!is_current_thread()) {
    end_shift_and_wait();
    return;
  }
  const std::lock_guard lock(mutex_);
  shift_->done = true;
}

void worker_thread::stop() {
  ULVO_LOG_DEBUG(log_module::general) << "worker_thread::stop()";
  ULVO_LOG_DEBUG(log_module::general) << "worker_thread::pause self=" << is_current_thread() << " done=" << is_done();
  halt();
  ULVO_LOG_DEBUG(log_module::general) << "worker_thread::stop() done";
}

void worker_thread::restart() {
  stop();
  if (!is_current_thread()) {
    resume();
    return;
  }
  const std::lock_guard lock(mutex_);
  // Not done means that somebody has resumed the worker meanwhile, which is restart enough.
  shift_->restart_requested = shift_->done;
  io_.hold();
}

bool worker_thread::is_done() const {
  const std::lock_guard lock(mutex_);
  return !shift_ || shift_->done;
}

bool worker_thread::is_current_thread() const { return worker_of_this_thread == this; }

std::uint64_t worker_thread::run_one() {
  std::unique_lock lock(mutex_);
  const std::shared_ptr<const shift> current = shift_;
  lock.unlock();
  return current ? run_pass(*current) : 0;
}

void worker_thread::raise_priority() { platform::set_current_thread_priority(platform::thread_priority::above_normal); }

void worker_thread::halt() {
  if (!is_current_thread()) end_shift_and_wait();
  {
    // Declared before the lock, so that the jobs are destroyed after it is released.
    job_lists::pending dropped;
    // One step, or a job posted right after a resume() from outside could be dropped with the old ones.
    const std::lock_guard lock(mutex_);
    if (is_current_thread()) shift_->done = true;
    dropped = jobs_.withdraw();
    io_.release();
  }
  io_.poll_leftovers();
}

// Loops because a job of the ending thread may resume the worker once more.
void worker_thread::end_shift_and_wait() {
  std::unique_lock lock(mutex_);
  while (const std::shared_ptr<shift> ending = shift_) {
    ULVO_LOG_DEBUG(log_module::general) << "worker_thread::pause locked. done=" << ending->done
                                        << " restart=" << ending->restart_requested;
    ending->done = true;
    ending->relieved = true;
    lock.unlock();
    ULVO_LOG_DEBUG(log_module::general) << "worker_thread::pause - joining; created=" << !no_thread_;
    ending->thread.join();
    lock.lock();
    if (shift_ == ending) shift_.reset();
  }
}

void worker_thread::thread(shift& own) {
  worker_of_this_thread = this;
  thread_id_ = platform::current_thread_id();
  ULVO_LOG_DEBUG(log_module::general) << "worker_thread::resume - thread created. new thread ID=" << thread_id_;
  ULVO_LOG_DEBUG(log_module::general) << "worker_thread::thread - started";
  if (!name_.empty()) platform::set_current_thread_name(name_.c_str());
  raise_priority();
  request_poll();
  for (;;) {
    run_passes(own);
    jobs_.run_exit_jobs();
    if (!carries_on(own)) break;
    rest(true);
  }
  // Linked statically on Windows, OpenSSL does not learn by itself that a thread has ended.
  OPENSSL_thread_stop();
}

void worker_thread::run_passes(const shift& own) {
  while (!own.done) {
    const bool busy = run_pass(own) != 0;
    if (own.done) {
      ULVO_LOG_DEBUG(log_module::general) << "worker_thread::thread - done=true, doing exit jobs";
      return;
    }
    rest(busy);
  }
  ULVO_LOG_DEBUG(log_module::general) << "worker_thread::thread - leaving thread, doing exit jobs";
  io_.poll_leftovers();
}

std::uint64_t worker_thread::run_pass(const shift& own) {
  const std::int64_t now = now_ms();
  std::uint64_t work = jobs_.run_pass(now, own.done);
  if (!own.done && (io_.take_turn(now) || busy_poll_)) {
    work = io_.poll(work, own.done);
    if (!busy_poll_) io_.restart_interval();
  }
  return work;
}

void worker_thread::rest(bool was_busy) {
  if (const int rest_ms = pacer_.sleep_after_pass_ms(was_busy, busy_poll_); rest_ms > 0) sleep_ms(rest_ms);
}

// Asked after the exit jobs, so that a stop from outside counts even when it comes while they run.
bool worker_thread::carries_on(shift& own) {
  const std::lock_guard lock(mutex_);
  if (!std::exchange(own.restart_requested, false) || own.relieved) return false;
  ULVO_LOG_DEBUG(log_module::general) << "worker_thread::thread - restarting...";
  own.done = false;
  return true;
}

}  // namespace ulvo
