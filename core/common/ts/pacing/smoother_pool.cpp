/*
 * Drives the smoothers of a slot from one thread, which gives each of them one step per pass and
 * sleeps only after a pass in which none had work. The list of smoothers has no lock: it is filled
 * before the thread starts and emptied after it has been joined, and the methods refuse calls that
 * would break this order.
 */
#include "ts/pacing/smoother_pool.h"

#include <string>
#include <utility>

#include "foundation/thread/thread_control.h"
#include "foundation/time/clock.h"

namespace ulvo {
namespace {

constexpr int sleep_before_first_work_ms = 50;

}  // namespace

smoother_pool& smoother_pool::instance() {
  static smoother_pool pool;
  return pool;
}

smoother_pool::thread_pool_entry* smoother_pool::find_slot(int index) {
  return index >= 0 && index < slot_count ? &slots_[static_cast<std::size_t>(index)] : nullptr;
}

std::shared_ptr<pcr_smoother> smoother_pool::create_pooled(int index, smoothed_handler* handler,
                                                           pcr_smoother_settings settings) {
  thread_pool_entry* slot = find_slot(index);
  if (!slot || slot->running()) return nullptr;
  // Replaces the caller's id, so smoothers in the same slot share one name in the log.
  settings.id = "pool_" + std::to_string(index);
  settings.pooled = true;
  return slot->smoothers.emplace_back(std::make_shared<pcr_smoother>(std::move(settings), handler));
}

bool smoother_pool::thread_pool_setup(int index, int priority_percent, bool fast_idle) {
  thread_pool_entry* slot = find_slot(index);
  if (!slot || slot->running() || slot->smoothers.empty()) return false;
  // An earlier stop leaves the flag set, and a refilled slot's new thread would end at once.
  slot->stopping = false;
  slot->thread = std::thread(&thread_pool_entry::run, slot, index, fast_idle);
  set_thread_priority_percent(slot->thread, priority_percent);
  return true;
}

bool smoother_pool::thread_pool_stop(int index) {
  thread_pool_entry* slot = find_slot(index);
  if (!slot || !slot->running()) return false;
  slot->stop();
  return true;
}

void smoother_pool::thread_pool_entry::run(int index, bool fast_idle) const {
  set_thread_name(("Smoother Pool " + std::to_string(index)).c_str());
  // The long sleep lasts until the first pass with work; from then on idle passes sleep 1 or 2 ms.
  int idle_ms = sleep_before_first_work_ms;
  while (!stopping) {
    if (work_on_all()) {
      idle_ms = pcr_smoother::idle_sleep_ms(fast_idle);
    } else {
      sleep_ms(idle_ms);
    }
  }
}

bool smoother_pool::thread_pool_entry::work_on_all() const {
  bool worked = false;
  for (const auto& smoother : smoothers) {
    if (smoother->stopping()) continue;
    if (smoother->work()) {
      worked = true;
    } else {
      smoother->notify_idle();
    }
  }
  return worked;
}

void smoother_pool::thread_pool_entry::stop() {
  stopping = true;
  // The join must come before the clear, because the thread walks the list. It also makes
  // running() false, so the slot can be filled again.
  if (running()) thread.join();
  smoothers.clear();
}

}  // namespace ulvo
