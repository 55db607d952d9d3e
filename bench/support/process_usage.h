// What this process takes from the system.
#pragma once

#include <chrono>
#include <cstdint>

namespace ulvo::bench {

struct process_usage {
  std::int64_t resident_kb = 0;
  std::int64_t heap_kb = 0;  // Allocated and not freed: it shows a leak long before the resident size does.
  std::int64_t threads = 0;
  std::int64_t descriptors = 0;
};

process_usage current_usage();
std::int64_t peak_resident_kb();

// Of all threads, in the program and in the kernel.
std::chrono::nanoseconds cpu_time();

}  // namespace ulvo::bench
