// The little that a sender needs to know of an MPEG transport stream (ISO/IEC 13818-1).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "support/sender/octets.h"

namespace ulvo::testing::sending {

constexpr std::size_t ts_packet_size = 188;
constexpr std::uint8_t ts_sync_byte = 0x47;
constexpr std::uint64_t ticks_per_second = 90'000;

bool is_whole_ts_packets(octet_view bytes);

/// The average between the first and the last PCR of the first program.
std::optional<std::uint64_t> measure_bitrate(octet_view stream);

struct key_frame {
  std::uint64_t offset = 0;
  std::uint64_t pts = 0;
};

/// The packets that begin a video PES and are marked for random access.
std::vector<key_frame> find_key_frames(octet_view stream);

}  // namespace ulvo::testing::sending
