#include "platform/thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <limits>
#include <optional>
#include <string>

namespace ulvo::platform {
namespace {

constexpr std::size_t max_name_length = 15;
constexpr int weakest_nice = 19;
constexpr int strongest_nice = -20;
constexpr int nice_per_level = -5;

std::optional<int> nice_value(int level) {
  if (level == thread_priority::idle) return weakest_nice;
  if (level == thread_priority::time_critical) return strongest_nice;
  if (level < thread_priority::lowest || level > thread_priority::highest) return std::nullopt;
  return level * nice_per_level;
}

// On Linux the nice value belongs to the thread, not to the process.
bool set_priority(int thread_id, int level) {
  const std::optional<int> nice = nice_value(level);
  return nice && setpriority(PRIO_PROCESS, static_cast<id_t>(thread_id), *nice) == 0;
}

// The C library has no call for another thread's id, but the kernel defines the id of a thread's
// processor-time clock as the complement of the thread id above three bits of clock type.
std::optional<int> thread_id_of(std::thread& thread) {
  constexpr int clock_type_bits = 3;
  clockid_t clock{};
  if (!thread.joinable() || pthread_getcpuclockid(thread.native_handle(), &clock) != 0) return std::nullopt;
  return ~(clock >> clock_type_bits);
}

}  // namespace

int current_thread_id() { return gettid(); }

void set_current_thread_name(const char* name) {
  pthread_setname_np(pthread_self(), std::string(name).substr(0, max_name_length).c_str());
}

bool set_current_thread_priority(int level) { return set_priority(current_thread_id(), level); }

bool set_thread_priority(std::thread& thread, int level) {
  const std::optional<int> id = thread_id_of(thread);
  return id && set_priority(*id, level);
}

bool set_current_thread_affinity(std::uint32_t processor_mask) {
  cpu_set_t processors;
  CPU_ZERO(&processors);
  for (std::size_t processor = 0; processor < std::numeric_limits<std::uint32_t>::digits; ++processor) {
    if (((processor_mask >> processor) & 1U) != 0) CPU_SET(processor, &processors);
  }
  return sched_setaffinity(0, sizeof processors, &processors) == 0;
}

}  // namespace ulvo::platform
