#include "ts/psi/section_packets.h"

#include <algorithm>

#include "ts/psi/section_header.h"

namespace ulvo {

bool finish_section(std::vector<std::uint8_t>& section) {
  const std::size_t size = section.size() + section_crc_size;
  if (size > max_section_size) return false;
  section.resize(size);
  section_writer(section).set_length_with_fixed_bits(static_cast<std::uint16_t>(size - section_prefix_size));
  section_update_crc(section);
  return true;
}

bool build_packets(byte_view section, std::uint16_t pid, unsigned first_cc, section_packets& packets) {
  packets.clear();
  byte_reader rest(section);
  for (unsigned cc = first_cc; !rest.empty() && packets.size() < max_section_packets; ++cc) {
    const bool first = packets.empty();
    ts_packet& packet = packets.emplace_back();
    ts_write_header(packet.data(), cc, pid, first);

    byte_writer payload = writer_at(packet, ts_header_size);
    if (first) payload.u8(0);  // pointer_field
    payload.bytes(rest.bytes(std::min(rest.remaining(), payload.remaining())));
    payload.fill(payload.remaining(), ts_stuffing_byte);
  }
  return rest.empty();
}

}  // namespace ulvo
