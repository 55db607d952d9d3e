// The four-byte header of a transport-stream packet (ISO/IEC 13818-1, 2.4.3.2).
// Here and in the rest of this layer `packet` points at 188 bytes or is null: readers then give
// their absent result and writers do nothing.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "ts/packet/fields.h"
#include "wire/byte_writer.h"

namespace ulvo {

inline constexpr std::size_t ts_packet_size = 188;
inline constexpr std::size_t ts_header_size = 4;
inline constexpr std::size_t ts_packets_per_datagram = 7;
inline constexpr std::size_t ts_datagram_size = ts_packets_per_datagram * ts_packet_size;
inline constexpr std::uint8_t ts_sync_byte = 0x47;
inline constexpr std::uint8_t ts_stuffing_byte = 0xFF;
inline constexpr std::uint8_t ts_cc_mask = 0x0F;
inline constexpr std::uint16_t ts_pat_pid = 0;
inline constexpr std::uint16_t ts_null_pid = 0x1FFF;

using ts_packet = std::array<std::uint8_t, ts_packet_size>;

/// The two bits of adaptation_field_control.
inline constexpr std::uint8_t ts_control_payload = 1;
inline constexpr std::uint8_t ts_control_adaptation_field = 2;

/// The flags in byte 1, above the PID.
inline constexpr std::uint8_t ts_flag_transport_error = 0x80;
inline constexpr std::uint8_t ts_flag_payload_unit_start = 0x40;
inline constexpr std::uint8_t ts_flag_transport_priority = 0x20;

constexpr std::uint8_t ts_get_sync_byte(const std::uint8_t* packet) { return packet ? packet[0] : 0; }

constexpr bool ts_has_sync_byte(const std::uint8_t* packet) { return ts_get_sync_byte(packet) == ts_sync_byte; }

constexpr std::uint16_t ts_get_pid(const std::uint8_t* packet) { return packet ? read_pid_field(packet + 1) : 0; }

constexpr bool ts_get_transport_error(const std::uint8_t* packet) {
  return packet && (packet[1] & ts_flag_transport_error) != 0;
}

constexpr bool ts_get_payload_unit_start(const std::uint8_t* packet) {
  return packet && (packet[1] & ts_flag_payload_unit_start) != 0;
}

constexpr bool ts_get_transport_priority(const std::uint8_t* packet) {
  return packet && (packet[1] & ts_flag_transport_priority) != 0;
}

constexpr std::uint8_t ts_get_scrambling_control(const std::uint8_t* packet) { return packet ? packet[3] >> 6 : 0; }

constexpr std::uint8_t ts_get_adaptation_field_control(const std::uint8_t* packet) {
  return packet ? (packet[3] >> 4) & 0x03 : 0;
}

constexpr bool ts_has_payload(const std::uint8_t* packet) {
  return (ts_get_adaptation_field_control(packet) & ts_control_payload) != 0;
}

constexpr bool ts_has_adaptation_field(const std::uint8_t* packet) {
  return (ts_get_adaptation_field_control(packet) & ts_control_adaptation_field) != 0;
}

constexpr std::uint8_t ts_get_cc(const std::uint8_t* packet) { return packet ? packet[3] & ts_cc_mask : 0; }

constexpr std::uint8_t ts_next_cc(std::uint8_t cc) { return (cc + 1) & ts_cc_mask; }

/// As the header states it: a damaged packet gives up to 260.
constexpr std::size_t ts_payload_offset(const std::uint8_t* packet) {
  if (!packet) return 0;
  return ts_has_adaptation_field(packet) ? ts_header_size + 1 + packet[ts_header_size] : ts_header_size;
}

/// The bytes from the payload offset to the packet's end; empty when the offset lies outside.
constexpr byte_view ts_payload(const std::uint8_t* packet) {
  const std::size_t offset = ts_payload_offset(packet);
  if (!packet || offset >= ts_packet_size) return {};
  return {packet + offset, ts_packet_size - offset};
}

constexpr void ts_set_sync_byte(std::uint8_t* packet) {
  if (packet) packet[0] = ts_sync_byte;
}

constexpr void ts_set_pid(std::uint8_t* packet, std::uint16_t pid) {
  if (packet) write_pid_field(packet + 1, pid);
}

constexpr void ts_set_transport_error(std::uint8_t* packet) {
  if (packet) packet[1] |= ts_flag_transport_error;
}

constexpr void ts_set_payload_unit_start(std::uint8_t* packet, bool start) {
  if (packet) write_bits(packet[1], ts_flag_payload_unit_start, start ? ts_flag_payload_unit_start : 0);
}

constexpr void ts_set_transport_priority(std::uint8_t* packet) {
  if (packet) packet[1] |= ts_flag_transport_priority;
}

constexpr void ts_set_scrambling_control(std::uint8_t* packet, unsigned control) {
  if (packet) write_bits(packet[3], 0xC0, control << 6);
}

constexpr void ts_set_adaptation_field_control(std::uint8_t* packet, unsigned control) {
  if (packet) write_bits(packet[3], 0x30, control << 4);
}

/// Writes `cc` modulo 16.
constexpr void ts_set_cc(std::uint8_t* packet, unsigned cc) {
  if (packet) write_bits(packet[3], ts_cc_mask, cc);
}

/// Deletes a packet in place. Its flags, counter and body stay.
constexpr void ts_make_null_header(std::uint8_t* packet) {
  ts_set_pid(packet, ts_null_pid);
  ts_set_adaptation_field_control(packet, ts_control_payload);
  ts_set_scrambling_control(packet, 0);
}

/// Writes the header of an unscrambled packet that carries only a payload.
constexpr void ts_write_header(std::uint8_t* packet, unsigned cc, std::uint16_t pid, bool payload_unit_start) {
  if (!packet) return;
  std::fill_n(packet, ts_header_size, std::uint8_t{0});
  ts_set_sync_byte(packet);
  ts_set_pid(packet, pid);
  ts_set_adaptation_field_control(packet, ts_control_payload);
  ts_set_cc(packet, cc);
  ts_set_payload_unit_start(packet, payload_unit_start);
}

/// Writes the header of a packet that carries only an adaptation field. The counter stays.
constexpr void ts_init_af_only_header(std::uint8_t* packet, std::uint16_t pid) {
  ts_write_header(packet, ts_get_cc(packet), pid, false);
  ts_set_adaptation_field_control(packet, ts_control_adaptation_field);
}

/// Writes the canonical null packet: 47 1F FF 10 and stuffing.
constexpr void ts_write_null_packet(std::uint8_t* packet) {
  if (!packet) return;
  ts_write_header(packet, 0, ts_null_pid, false);
  std::fill(packet + ts_header_size, packet + ts_packet_size, ts_stuffing_byte);
}

/// Written by hand because clang 14, which builds the fuzzers, cannot compile the views of libstdc++ 12.
template <typename Byte>
struct ts_packet_range {
  struct iterator {
    using value_type = Byte*;
    using difference_type = std::ptrdiff_t;

    constexpr Byte* operator*() const { return packet; }
    constexpr iterator& operator++() { return *this = {packet + ts_packet_size}; }
    constexpr iterator operator++(int) { return std::exchange(*this, {packet + ts_packet_size}); }
    constexpr bool operator==(const iterator&) const = default;

    Byte* packet = nullptr;
  };

  constexpr iterator begin() const { return {first}; }
  constexpr iterator end() const { return {first + count * ts_packet_size}; }
  constexpr std::size_t size() const { return count; }
  constexpr Byte* operator[](std::size_t index) const { return first + index * ts_packet_size; }

  Byte* first = nullptr;
  std::size_t count = 0;
};

/// Pointers to the whole packets of a buffer, for a range-for. A short last packet is left out.
template <typename Byte, std::size_t Extent>
constexpr ts_packet_range<Byte> ts_packets(std::span<Byte, Extent> buffer) {
  return {.first = buffer.data(), .count = buffer.size() / ts_packet_size};
}

/// Whether the buffer is nothing but whole packets with their sync bytes. An empty buffer is; a null one is not.
constexpr bool ts_is_packet_aligned(byte_view buffer) {
  return buffer.data() && buffer.size() % ts_packet_size == 0 &&
         std::ranges::all_of(ts_packets(buffer), ts_has_sync_byte);
}

/// Numbers the packets first, first + 1, ... modulo 16.
constexpr void ts_set_counters(std::span<ts_packet> packets, unsigned first) {
  for (ts_packet& packet : packets) ts_set_cc(packet.data(), first++);
}

}  // namespace ulvo
