/*
 * Counts instructions through one of two means, chosen when the counter is made. Normally a perf
 * event is opened disabled, and start and stop switch it on and off, so its total adds up over the
 * intervals. Under callgrind no event is opened, and the same calls flip callgrind's collection
 * instead. A descriptor below 0 turns the perf half of each method into nothing.
 */
#include "instruction_count.h"

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define ULVO_HAS_CALLGRIND 1
#else
#define ULVO_HAS_CALLGRIND 0
#endif

namespace ulvo::bench {

instruction_counter::instruction_counter() {
  if (under_callgrind()) return;
  perf_event_attr wanted{};
  wanted.type = PERF_TYPE_HARDWARE;
  wanted.size = sizeof(wanted);
  wanted.config = PERF_COUNT_HW_INSTRUCTIONS;
  wanted.disabled = 1;
  // Leaves out the kernel's share of the system calls that switch the counter.
  wanted.exclude_kernel = 1;
  wanted.exclude_hv = 1;
  // This thread, on any processor. Virtual machines often lend no counter, and then this fails.
  descriptor_ = static_cast<int>(syscall(SYS_perf_event_open, &wanted, 0, -1, -1, 0));
  if (descriptor_ >= 0) ioctl(descriptor_, PERF_EVENT_IOC_RESET, 0);
}

instruction_counter::~instruction_counter() {
  if (descriptor_ >= 0) close(descriptor_);
}

void instruction_counter::start() {
  if (descriptor_ >= 0) ioctl(descriptor_, PERF_EVENT_IOC_ENABLE, 0);
#if ULVO_HAS_CALLGRIND
  // This flips the state rather than setting it, so starts and stops must alternate: a second
  // start in a row would turn collection off.
  CALLGRIND_TOGGLE_COLLECT;
#endif
}

void instruction_counter::stop() {
#if ULVO_HAS_CALLGRIND
  CALLGRIND_TOGGLE_COLLECT;
#endif
  if (descriptor_ >= 0) ioctl(descriptor_, PERF_EVENT_IOC_DISABLE, 0);
}

std::uint64_t instruction_counter::instructions() const {
  std::uint64_t count = 0;
  // A 0 may also mean that there is no counter or the read failed; reads() tells whether one was
  // opened.
  if (descriptor_ < 0 || read(descriptor_, &count, sizeof(count)) != sizeof(count)) return 0;
  return count;
}

bool instruction_counter::under_callgrind() {
#if ULVO_HAS_CALLGRIND
  return RUNNING_ON_VALGRIND != 0;
#else
  return false;
#endif
}

void dump_instructions([[maybe_unused]] const std::string& name) {
#if ULVO_HAS_CALLGRIND
  CALLGRIND_DUMP_STATS_AT(name.c_str());
#endif
}

}  // namespace ulvo::bench
