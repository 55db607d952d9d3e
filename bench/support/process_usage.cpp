/*
 * Reads this process's own memory, thread, descriptor and CPU figures from /proc and the C
 * library.
 */
#include "support/process_usage.h"

#include <malloc.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

namespace ulvo::bench {
namespace {

constexpr std::size_t bytes_per_kb = 1024;

// The label includes its colon. For a line such as "VmRSS:   1234 kB", stoll skips the blanks,
// stops before the unit and gives 1234.
std::int64_t status_field(const std::string& label) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(label)) return std::stoll(line.substr(label.size()));
  }
  throw std::runtime_error("the process status has no " + label);
}

}  // namespace

process_usage current_usage() {
  // uordblks counts the bytes in use in the heap arenas and hblkhd those in separately mapped
  // blocks, so large allocations are included. The descriptor count includes the one that is open
  // on /proc/self/fd for the listing itself.
  const struct mallinfo2 heap = mallinfo2();
  return {.resident_kb = status_field("VmRSS:"),
          .heap_kb = static_cast<std::int64_t>((heap.uordblks + heap.hblkhd) / bytes_per_kb),
          .threads = status_field("Threads:"),
          .descriptors = std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {})};
}

std::int64_t peak_resident_kb() { return status_field("VmHWM:"); }

std::chrono::nanoseconds cpu_time() {
  timespec time{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
  return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

}  // namespace ulvo::bench
