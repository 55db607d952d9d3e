// Hand-made transport-stream packets for the tests of this layer.
#pragma once

#include <algorithm>
#include <boost/crc.hpp>
#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/buffer/buffer_ptr.h"
#include "support/bytes.h"
#include "ts/packet/pcr.h"

namespace ulvo::testing {

inline byte_vector operator+(byte_vector front, const byte_vector& back) {
  front.insert(front.end(), back.begin(), back.end());
  return front;
}

inline byte_vector copy_of(byte_view bytes) { return {bytes.begin(), bytes.end()}; }

/// On the heap at its exact size, so that AddressSanitizer sees a read past its end.
inline byte_vector stuffed(const byte_vector& start) {
  byte_vector packet(ts_packet_size, 0xFF);
  std::copy_n(start.begin(), std::min(start.size(), packet.size()), packet.begin());
  return packet;
}

inline byte_vector packet(std::string_view hex) { return stuffed(from_hex(hex)); }

inline byte_vector plain_packet(std::uint16_t pid, unsigned cc = 0) {
  byte_vector bytes = packet("47 0000 10");
  ts_set_pid(bytes.data(), pid);
  ts_set_cc(bytes.data(), cc);
  return bytes;
}

inline byte_vector pcr_packet(std::uint16_t pid, std::int64_t base, unsigned cc = 0) {
  byte_vector bytes = packet("47 0000 30 07 10");
  ts_set_pid(bytes.data(), pid);
  ts_set_cc(bytes.data(), cc);
  ts_write_pcr(static_cast<std::uint64_t>(base), 0, bytes.data());
  return bytes;
}

/// Fills in section_length and appends the CRC, as Boost computes it.
inline byte_vector sealed(byte_vector section) {
  const std::size_t length = section.size() + 1;
  section[1] = static_cast<std::uint8_t>((section[1] & 0xF0) | length >> 8);
  section[2] = static_cast<std::uint8_t>(length);
  const std::uint32_t crc = boost::crc<32, 0x04C11DB7, 0xFFFFFFFF, 0, false, false>(section.data(), section.size());
  for (const int shift : {24, 16, 8, 0}) section.push_back(static_cast<std::uint8_t>(crc >> shift));
  return section;
}

inline byte_vector sealed(std::string_view hex) { return sealed(from_hex(hex)); }

/// The packets of a section on PID 0x1000, with `skipped` bytes between the pointer_field and the section.
inline std::vector<byte_vector> packets_of(const byte_vector& section, std::uint8_t skipped = 0) {
  const byte_vector payload = byte_vector{skipped} + byte_vector(skipped, 0xFF) + section;
  std::vector<byte_vector> packets;
  for (byte_reader rest(payload); !rest.empty();) {
    byte_vector header = from_hex(packets.empty() ? "47 5000 10" : "47 1000 10");
    ts_set_cc(header.data(), static_cast<unsigned>(packets.size()));
    packets.push_back(stuffed(header + copy_of(rest.block_at_most(184).rest())));
  }
  return packets;
}

inline buffer_ptr buffer_of(const byte_vector& payload, const byte_vector& headers = {}) {
  buffer_ptr buffer = copy_to_buffer(headers + payload);
  buffer.set_offset(headers.size());
  return buffer;
}

}  // namespace ulvo::testing
