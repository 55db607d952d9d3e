// Names and priorities of threads.
#pragma once

#include <thread>

namespace ulvo {

// 0 is idle and 100 time-critical; in between, each quarter is one level from lowest to above normal.
int priority_level_for_percent(int percent);

// False when the system refuses, as Linux does above 74 % for an unprivileged process.
bool set_thread_priority_percent(std::thread& thread, int percent);
bool set_current_thread_priority_percent(int percent);

// Names the calling thread for debuggers and system tools. Does nothing for null.
void set_thread_name(const char* name);

}  // namespace ulvo
