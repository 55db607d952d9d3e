/*
 * Maps a percentage to one of the platform's priority levels, applies it to a given thread or to
 * the calling one, and names the calling thread.
 */
#include "foundation/thread/thread_control.h"

#include "platform/thread.h"

namespace ulvo {

int priority_level_for_percent(int percent) {
  constexpr int percent_per_level = 25;
  if (percent == 0) return platform::thread_priority::idle;
  if (percent == 100) return platform::thread_priority::time_critical;
  // Integer division: 1 to 24 stay at lowest, and 75 to 99 end three levels above.
  return platform::thread_priority::lowest + percent / percent_per_level;
}

bool set_thread_priority_percent(std::thread& thread, int percent) {
  return platform::set_thread_priority(thread, priority_level_for_percent(percent));
}

bool set_current_thread_priority_percent(int percent) {
  return platform::set_current_thread_priority(priority_level_for_percent(percent));
}

void set_thread_name(const char* name) {
  if (name != nullptr) platform::set_current_thread_name(name);
}

}  // namespace ulvo
