/*
 * Collects the process's own figures from /proc, the allocator, the buffer pools and the CPU
 * clock. current_usage reads them one after another, so they are close in time but not a snapshot
 * of one instant.
 */
#include "support/posix/process_usage.h"

#include <malloc.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/buffer/buffer_pool_tracker.h"

// Present under the sanitizers, which bring an allocator of their own.
extern "C" [[gnu::weak]] std::size_t __sanitizer_get_current_allocated_bytes();

namespace ulvo::testing {
namespace {

constexpr std::size_t bytes_per_kb = 1024;

// The label includes the colon. From "VmRSS:    1234 kB", stoll skips the blanks and stops before
// the unit, giving 1234.
std::int64_t status_field(const std::string& label) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(label)) return std::stoll(line.substr(label.size()));
  }
  throw std::runtime_error("the process status has no " + label);
}

std::int64_t heap_kb() {
  if (heap_of_a_sanitizer()) {
    return static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes() / bytes_per_kb);
  }
  const struct mallinfo2 heap = mallinfo2();
  // Large blocks that malloc maps on their own are counted in hblkhd, not in uordblks, so both are
  // needed.
  return static_cast<std::int64_t>((heap.uordblks + heap.hblkhd) / bytes_per_kb);
}

// Takes the number behind the label in the tracker's log text, or 0 if the label is not there.
std::int64_t pooled_kb() {
  const std::string label = "total_kb=";
  const std::string pools = buffer_pool_tracker::instance().log({});
  const std::size_t total = pools.find(label);
  return total == std::string::npos ? 0 : std::stoll(pools.substr(total + label.size()));
}

}  // namespace

// A weak function that nothing defines has a null address.
bool heap_of_a_sanitizer() { return __sanitizer_get_current_allocated_bytes != nullptr; }

process_usage current_usage() {
  // Listing /proc/self/fd opens a descriptor that is counted too; it cancels out when two results
  // are compared.
  return {.resident_kb = status_field("VmRSS:"),
          .heap_kb = heap_kb(),
          .pooled_kb = pooled_kb(),
          .threads = status_field("Threads:"),
          .descriptors = std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {})};
}

std::int64_t peak_resident_kb() { return status_field("VmHWM:"); }

std::chrono::nanoseconds cpu_time() {
  timespec time{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
  return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

}  // namespace ulvo::testing
