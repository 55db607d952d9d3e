// Finding and editing the section that starts in one transport-stream packet.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ts/packet/ts_header.h"
#include "ts/psi/section_header.h"

namespace ulvo {

/// What follows a pointer_field and the bytes it skips; empty when it points beyond the payload.
byte_view section_behind_pointer_field(byte_view payload);

/// The packet's bytes from the section's table_id on; empty without the sync byte or when it starts outside.
byte_view ts_section_start(const std::uint8_t* packet);
byte_span ts_section_start(std::uint8_t* packet);

/// 0 when the packet does not hold the field, -1 when it is more than a PSI section may have.
int ts_section_length(const std::uint8_t* packet);

/// The CRC that the section ought to have; 0 unless all it covers lies in the packet.
std::uint32_t ts_section_crc(const std::uint8_t* packet);

/// Recomputes the CRC of a section that ends within the packet's first `limit` bytes.
void ts_section_update_crc(std::uint8_t* packet, std::size_t limit = ts_packet_size);

/// Edits a section through the pointer_field in front of it.
class section_in_packet_view {
 public:
  /// `bytes` is a transport packet, or with `raw` starts at the pointer_field itself.
  section_in_packet_view(byte_span bytes, bool raw);

  byte_span section_start() const;
  void set_pointer_field(std::uint8_t skipped_bytes);
  void set_section_length(std::uint16_t length);

 private:
  byte_span payload_;
};

}  // namespace ulvo
