// Identity, name, priority and processor affinity of threads.
#pragma once

#include <cstdint>
#include <thread>

namespace ulvo::platform {

// Priority levels, numbered as Windows numbers them. Every level from lowest to highest is valid.
namespace thread_priority {
inline constexpr int idle = -15;
inline constexpr int lowest = -2;
inline constexpr int above_normal = 1;
inline constexpr int highest = 2;
inline constexpr int time_critical = 15;
}  // namespace thread_priority

// The number by which the system's own tools know the calling thread.
int current_thread_id();

// Linux keeps the first 15 characters.
void set_current_thread_name(const char* name);

// False for an invalid level and when the system refuses, as Linux does when an unprivileged process
// asks for more than normal priority.
bool set_current_thread_priority(int level);
bool set_thread_priority(std::thread& thread, int level);

// Bit n of the mask is processor n. False when the system refuses the mask.
bool set_current_thread_affinity(std::uint32_t processor_mask);

}  // namespace ulvo::platform
