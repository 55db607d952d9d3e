/*
 * Computes the CRC a byte at a time from a table built at compile time, most significant bit first
 * and without a final inversion. The packet fingerprint joins two 32-bit values: the CRC of the
 * whole packet above, and a value taken from byte 3 onwards below.
 */
#include "ts/packet/crc32_mpeg2.h"

#include <array>

#include "ts/packet/adaptation_field.h"

namespace ulvo {
namespace {

constexpr std::uint32_t polynomial = 0x04C11DB7;

constexpr auto crc_table = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t byte = 0; byte < table.size(); ++byte) {
    std::uint32_t crc = byte << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc << 1) ^ ((crc >> 31) != 0 ? polynomial : 0);
    // For byte 1 the set bit reaches the top after seven shifts and falls out on the eighth, so
    // the entry is the polynomial itself.
    table[byte] = crc;
  }
  return table;
}();

constexpr std::uint32_t add_byte(std::uint32_t crc, std::uint8_t byte) {
  return (crc << 8) ^ crc_table[(crc >> 24) ^ byte];
}

std::uint32_t content_fingerprint(const std::uint8_t* packet) {
  constexpr std::size_t behind_pid = 3;
  const std::span content = std::span(packet, ts_packet_size).subspan(behind_pid);
  const bool mostly_payload = ts_get_pid(packet) != ts_null_pid && ts_has_payload(packet) &&
                              ts_adaptation_field(packet).length() <= af_max_length / 2;
  // An adaptation field of up to 183 / 2 = 91 bytes still counts as mostly payload. Otherwise
  // packet bytes 3 to 6 stand in for the CRC, byte 6 highest.
  if (mostly_payload) return crc32_mpeg2_skip_stuffing(content);
  return std::uint32_t{content[3]} << 24 | std::uint32_t{content[2]} << 16 | std::uint32_t{content[1]} << 8 |
         content[0];
}

}  // namespace

std::uint32_t crc32_mpeg2_update(std::uint32_t crc, byte_view data) {
  if (!data.data()) return 0;
  for (const std::uint8_t byte : data) crc = add_byte(crc, byte);
  return crc;
}

std::uint32_t crc32_mpeg2_skip_stuffing(byte_view data) {
  if (!data.data()) return 0;
  std::uint32_t crc = crc32_mpeg2_initial;
  for (const std::uint8_t byte : data) {
    // The bytes 12 FF 00 34 therefore give the same CRC as 12 34.
    if (byte != 0 && byte != ts_stuffing_byte) crc = add_byte(crc, byte);
  }
  return crc;
}

std::uint64_t ts_packet_fingerprint(const std::uint8_t* packet) {
  if (!packet) return 0;
  return std::uint64_t{crc32_mpeg2({packet, ts_packet_size})} << 32 | content_fingerprint(packet);
}

}  // namespace ulvo
