// What this process takes from the system.
#pragma once

#include <chrono>
#include <cstdint>

namespace ulvo::testing {

struct process_usage {
  std::int64_t resident_kb = 0;
  // Allocated and not freed, from the sanitizers' allocator when there is one: it shows a leak long before the
  // resident size does.
  std::int64_t heap_kb = 0;
  // Of the heap, what the buffer pools hold. A pool grows by a whole chunk when the reader falls behind for a moment,
  // and never shrinks; its own limit bounds it.
  std::int64_t pooled_kb = 0;
  std::int64_t threads = 0;
  std::int64_t descriptors = 0;
};

process_usage current_usage();
// Whether the sanitizers' allocator holds the heap. The resident size then shows its quarantine and shadow memory too.
bool heap_of_a_sanitizer();
std::int64_t peak_resident_kb();

// Of all threads, in the program and in the kernel.
std::chrono::nanoseconds cpu_time();

}  // namespace ulvo::testing
