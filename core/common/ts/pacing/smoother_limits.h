// What bounds a pcr_smoother's memory when its input misbehaves or its output stalls.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ulvo::smoother_limits {

/// Beyond these, put refuses.
inline constexpr std::int64_t waiting_continuities = 15;
inline constexpr std::int64_t packets_per_continuity = 1'600'100;

/// Beyond this, get skips the oldest.
inline constexpr std::int64_t waiting_continuities_for_get = 5;

/// With this many buffers and no PCR to end their block, they are given up.
inline constexpr std::size_t packets_without_block = 80'000;

/// Buffers go out unpaced and marked late from above the first total down to below the second.
inline constexpr std::int64_t flush_above_packets = 400'000;
inline constexpr std::int64_t flush_down_to_packets = 100'000;

/// Of the buffers that the smoother makes itself, headroom included.
inline constexpr std::size_t buffer_size = 1500;

}  // namespace ulvo::smoother_limits
