// The arithmetic of pacing: when each buffer between two PCRs is due. Times are PCR bases, at 90 kHz.
#pragma once

#include <cstdint>

#include "ts/packet/ts_header.h"

namespace ulvo {

/// bytes × this / ticks is kbit/s.
inline constexpr std::int64_t kbps_ticks_per_byte = 8 * 90;

constexpr std::int64_t kbps_of(std::int64_t bytes, std::int64_t ticks) {
  return ticks > 0 ? bytes * kbps_ticks_per_byte / ticks : 0;
}

struct pcr_block {
  std::int64_t end_pcr = 0;
  std::int64_t pcr_delta = 4500;
  /// Between the two packets with the PCRs.
  std::int64_t bytes = 0;
  /// Where in their buffers those two packets start.
  std::int64_t start_offset = 0;
  std::int64_t end_offset = 0;
  std::int64_t packets = 1;

  /// When the buffer with this index, counted from 0, is due if each PCR were that of its buffer's first byte.
  constexpr std::int64_t plain_due(std::int64_t index) const { return spread(end_pcr - pcr_delta, end_pcr, index); }

  /// The same, allowing for the bytes in front of each PCR in its buffer.
  constexpr std::int64_t due(std::int64_t index) const {
    return spread(end_pcr - pcr_delta - ticks_of(start_offset), end_pcr - ticks_of(end_offset), index);
  }

 private:
  constexpr std::int64_t spread(std::int64_t start, std::int64_t end, std::int64_t index) const {
    return start + (end - start) * (index + 1) / packets;
  }

  constexpr std::int64_t ticks_of(std::int64_t offset) const {
    const bool plausible = offset > 0 && offset < std::int64_t{ts_datagram_size} && offset <= bytes;
    return plausible ? offset * pcr_delta / bytes : 0;
  }
};

}  // namespace ulvo
