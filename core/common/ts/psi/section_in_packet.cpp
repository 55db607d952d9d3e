#include "ts/psi/section_in_packet.h"

#include <algorithm>

#include "ts/packet/crc32_mpeg2.h"

namespace ulvo {

byte_view section_behind_pointer_field(byte_view payload) {
  byte_reader in(payload);
  in.skip(in.u8());
  return in.rest();
}

byte_view ts_section_start(const std::uint8_t* packet) {
  return ts_has_sync_byte(packet) ? section_behind_pointer_field(ts_payload(packet)) : byte_view{};
}

byte_span ts_section_start(std::uint8_t* packet) {
  if (!ts_has_sync_byte(packet)) return {};
  return section_in_packet_view({packet, ts_packet_size}, false).section_start();
}

int ts_section_length(const std::uint8_t* packet) {
  const section_reader header(ts_section_start(packet));
  return header.size() > max_section_size ? -1 : header.section_length();
}

std::uint32_t ts_section_crc(const std::uint8_t* packet) {
  const byte_view section = ts_section_start(packet);
  const std::size_t size = section_reader(section).size();
  if (size < section_crc_size || size - section_crc_size > section.size()) return 0;
  return crc32_mpeg2(section.first(size - section_crc_size));
}

void ts_section_update_crc(std::uint8_t* packet, std::size_t limit) {
  const byte_span section = ts_section_start(packet);
  const std::size_t barred = ts_packet_size - std::min(limit, ts_packet_size);
  if (section.size() > barred) section_update_crc(section.first(section.size() - barred));
}

section_in_packet_view::section_in_packet_view(byte_span bytes, bool raw) {
  if (raw) {
    payload_ = bytes;
  } else if (bytes.size() >= ts_packet_size) {
    payload_ = bytes.first(ts_packet_size).last(ts_payload(bytes.data()).size());
  }
}

byte_span section_in_packet_view::section_start() const {
  return payload_.last(section_behind_pointer_field(payload_).size());
}

void section_in_packet_view::set_pointer_field(std::uint8_t skipped_bytes) { byte_writer(payload_).u8(skipped_bytes); }

void section_in_packet_view::set_section_length(std::uint16_t length) {
  section_writer(section_start()).set_section_length(length);
}

}  // namespace ulvo
