#include "foundation/thread/io_service_pool.h"

#include <cstdlib>
#include <utility>

#include "foundation/log/log.h"
#include "foundation/thread/thread_control.h"
#include "foundation/time/clock.h"
#include "platform/asio.h"
#include "platform/thread.h"

namespace ulvo {
namespace {

constexpr int fast_idle_ms = 1;
constexpr int slow_idle_ms = 5;
constexpr int max_passes_without_sleep = 100;
constexpr std::string_view log_name = "io_service_pool::run_thread() ";

io_service_pool::context_ptr make_context() {
  constexpr int threads_per_context = 1;
  return std::make_shared<asio::io_context>(threads_per_context);
}

// Whether any handler ran to its end.
bool poll_guarded(asio::io_context& context, std::size_t index) {
  try {
    return context.poll() != 0;
  } catch (const std::exception& failure) {
    // Asio reports what it cannot do by throwing too, so there is never an error code to add.
    ULVO_LOG_ERROR(log_module::general) << log_name << index << " exception caught. exception=" << failure.what()
                                        << " error=";
  } catch (...) {
    ULVO_LOG_ERROR(log_module::general) << log_name << index << " exception caught. error=";
  }
  return false;
}

}  // namespace

io_service_pool::io_service_pool(io_pool_settings settings)
    : settings_(std::move(settings)), slots_(settings_.threads.size) {
  for (slot& place : slots_) place.context = make_context();
  ULVO_LOG_DEBUG(log_module::general) << "io_service_pool::io_service_pool size=" << slots_.size();
}

io_service_pool::~io_service_pool() { ULVO_LOG_DEBUG(log_module::general) << "~io_service_pool::io_service_pool"; }

void io_service_pool::start(int stagger_ms) {
  const std::lock_guard lock(mutex_);
  if (std::exchange(running_, true)) return;
  for (std::size_t index = 0; index < slots_.size(); ++index) {
    if (slots_[index].context) start_thread(index, stagger_ms);
  }
}

void io_service_pool::stop(bool join) {
  ULVO_LOG_DEBUG(log_module::general) << "io_service_pool::stop()";
  std::vector<std::thread> ending;
  // A context destroys its pending handlers with it, which must not happen under the lock.
  std::vector<context_ptr> dropped;
  {
    const std::lock_guard lock(mutex_);
    running_ = false;
    for (slot& place : slots_) {
      dropped.push_back(place.context);
      if (std::thread thread = vacate(place); thread.joinable()) ending.push_back(std::move(thread));
    }
  }
  for (std::thread& thread : ending) {
    if (join && thread.get_id() != std::this_thread::get_id()) {
      thread.join();
    } else {
      thread.detach();
    }
  }
}

void io_service_pool::restart_thread(std::size_t index, const context_ptr& expected) {
  const std::lock_guard lock(mutex_);
  if (!vacate_without_waiting(index, expected)) return;
  slots_[index].context = make_context();
  if (running_) start_thread(index, 0);
}

void io_service_pool::stop_thread(std::size_t index, const context_ptr& expected) {
  const std::lock_guard lock(mutex_);
  vacate_without_waiting(index, expected);
}

io_service_pool::context_ptr io_service_pool::get_io_service(std::uint64_t index) const {
  const std::lock_guard lock(mutex_);
  return slots_.empty() ? nullptr : slots_[static_cast<std::size_t>(index % slots_.size())].context;
}

std::thread io_service_pool::vacate(slot& place) {
  slot old = std::exchange(place, {});
  if (old.stopped) *old.stopped = true;
  if (old.context) old.context->stop();
  return std::move(old.thread);
}

bool io_service_pool::vacate_without_waiting(std::size_t index, const context_ptr& expected) {
  if (index >= slots_.size() || !expected || slots_[index].context != expected) return false;
  if (std::thread thread = vacate(slots_[index]); thread.joinable()) thread.detach();
  return true;
}

void io_service_pool::start_thread(std::size_t index, int stagger_ms) {
  slot& place = slots_[index];
  place.stopped = std::make_shared<std::atomic<bool>>(false);
  place.thread =
      std::thread([self = shared_from_this(), index, stagger_ms, context = place.context, stopped = place.stopped] {
        self->prepare_thread(index);
        if (stagger_ms > 0) sleep_ms(static_cast<int>(index) * stagger_ms);
        self->run_thread(index, *context, *stopped);
      });
}

void io_service_pool::prepare_thread(std::size_t index) const {
  // On Windows each thread has its own state of rand().
  const auto seed = static_cast<unsigned>(platform::current_thread_id() + unix_time_now());
  ULVO_LOG_DEBUG(log_module::general) << log_name << "seed=" << seed;
  std::srand(seed);

  settings_.threads.set_this_thread_affinity(index, "io_service_pool");
  const std::string name = settings_.name + '_' + std::to_string(index);
  set_thread_name(name.c_str());
  if (settings_.priority_percent) set_current_thread_priority_percent(*settings_.priority_percent);
  ULVO_LOG_DEBUG(log_module::general) << log_name << name;
}

void io_service_pool::run_thread(std::size_t index, asio::io_context& context, const std::atomic<bool>& stopped) const {
  const auto keep_running = asio::make_work_guard(context);
  int busy_passes = 0;
  while (!stopped) {
    const bool busy = poll_guarded(context, index);
    if (stopped) break;
    context.restart();
    if (!busy || ++busy_passes >= max_passes_without_sleep) {
      sleep_ms(settings_.fast_idle ? fast_idle_ms : slow_idle_ms);
      busy_passes = 0;
    }
  }
  ULVO_LOG_DEBUG(log_module::general) << log_name << index << " done.";
}

}  // namespace ulvo
