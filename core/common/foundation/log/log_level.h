// Levels and modules of the log, and the test that decides whether a record is made.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace ulvo {

// Levels are compared as unsigned numbers, which puts `notice` above `fatal` and `off` above everything.
enum class log_level : std::int32_t {
  notice = -2,
  off = -1,
  all = 0,
  debug = 1,
  info = 2,
  warning = 3,
  error = 4,
  fatal = 5,
};

// Each module has its own threshold. The numbers that have no name are valid and carry no records.
enum class log_module : std::int32_t {
  general = 0,
  packets = 1,
  socket_send = 3,
  fec = 4,
  sei = 6,
  pcr_smoother = 7,
  failover = 10,
};

inline constexpr std::size_t log_module_count = 17;

struct log_threshold {
  std::atomic<log_level> level{log_level::off};
};

// Changed through log_config.h only.
inline constinit std::array<log_threshold, log_module_count> log_module_levels{};

constexpr bool is_valid(log_module module) { return static_cast<std::size_t>(module) < log_module_count; }

// `off` for a module that does not exist.
inline log_level log_module_level(log_module module) {
  if (!is_valid(module)) return log_level::off;
  return log_module_levels[static_cast<std::size_t>(module)].level.load(std::memory_order_relaxed);
}

inline bool log_enabled(log_level level, log_module module) {
  return static_cast<std::uint32_t>(log_module_level(module)) <= static_cast<std::uint32_t>(level);
}

// For skipping work that only feeds debug records.
inline bool log_is_debug(log_module module) { return log_enabled(log_level::debug, module); }

}  // namespace ulvo
