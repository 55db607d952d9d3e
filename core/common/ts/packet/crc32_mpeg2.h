// CRC-32/MPEG-2, which guards PSI sections, and the packet fingerprint built on it.
#pragma once

#include <cstdint>

#include "wire/byte_reader.h"

namespace ulvo {

inline constexpr std::uint32_t crc32_mpeg2_initial = 0xFFFFFFFF;

/// Continues a CRC over further bytes. Null data gives 0.
std::uint32_t crc32_mpeg2_update(std::uint32_t crc, byte_view data);

/// Gives 0 over a section together with its CRC.
inline std::uint32_t crc32_mpeg2(byte_view data) { return crc32_mpeg2_update(crc32_mpeg2_initial, data); }

/// The CRC of those bytes that are neither 0x00 nor 0xFF.
std::uint32_t crc32_mpeg2_skip_stuffing(byte_view data);

/// Identifies a packet: the high half covers every byte, the low half its content regardless of PID and stuffing.
std::uint64_t ts_packet_fingerprint(const std::uint8_t* packet);

}  // namespace ulvo
