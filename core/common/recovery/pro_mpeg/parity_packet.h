// An SMPTE 2022-1 FEC packet: the XOR of the media packets in one column or one row of a matrix.
#pragma once

#include <cstdint>
#include <optional>

#include "foundation/buffer/buffer_ptr.h"
#include "wire/byte_reader.h"

namespace ulvo::pro_mpeg {

inline constexpr uint8_t fec_payload_type = 96;

struct parity_packet {
  // It protects first, first + step, ... up to last.
  uint16_t first = 0;
  uint16_t last = 0;
  uint8_t step = 0;   // "Offset": L for a column, 1 for a row
  uint8_t count = 0;  // "NA": D for a column, L for a row
  bool is_row = false;

  uint16_t length_recovery = 0;
  uint8_t payload_type_recovery = 0;
  uint32_t timestamp_recovery = 0;

  uint32_t rtp_header_size = 0;  // the media packets are taken to have headers of the same size
  byte_view payload;             // inside `buffer`
  buffer_ptr buffer;

  uint16_t member(int index) const { return static_cast<uint16_t>(first + index * step); }
};

// Nothing when the packet is cut short, or describes a matrix larger than the standard allows.
std::optional<parity_packet> parse_fec_header(const buffer_ptr& packet);

}  // namespace ulvo::pro_mpeg
