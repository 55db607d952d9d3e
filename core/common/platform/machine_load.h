// How much of the machine's processor time and memory is in use.
#pragma once

#include <cstdint>
#include <optional>

namespace ulvo::platform {

// Since the machine started, summed over all processors.
struct processor_times {
  static constexpr std::int64_t units_per_second = 10'000'000;

  std::int64_t idle = 0;
  // Includes the idle time.
  std::int64_t kernel = 0;
  std::int64_t user = 0;
};

struct memory_status {
  std::uint64_t total_bytes = 0;
  std::uint64_t available_bytes = 0;
  double load_percent = 0;
};

std::optional<processor_times> read_processor_times();
std::optional<memory_status> read_memory_status();

}  // namespace ulvo::platform
