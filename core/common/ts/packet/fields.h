// The field shapes that recur in ISO/IEC 13818-1: flags, and big-endian numbers behind reserved bits.
// These work in place and check nothing; their callers establish the bounds first.
#pragma once

#include <cstdint>

namespace ulvo {

inline constexpr std::uint16_t pid_field_mask = 0x1FFF;
inline constexpr std::uint16_t length_field_mask = 0x0FFF;

/// The bits of the first byte that these fields leave free. They are sent as ones.
inline constexpr std::uint8_t pid_field_reserved_bits = 0xE0;
inline constexpr std::uint8_t length_field_reserved_bits = 0xF0;

constexpr std::uint16_t read_u16_be(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] << 8 | at[1]); }

constexpr std::uint32_t read_u32_be(const std::uint8_t* at) {
  return std::uint32_t{read_u16_be(at)} << 16 | read_u16_be(at + 2);
}

constexpr void write_u16_be(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 8);
  at[1] = static_cast<std::uint8_t>(value);
}

constexpr void write_u32_be(std::uint8_t* at, std::uint32_t value) {
  write_u16_be(at, static_cast<std::uint16_t>(value >> 16));
  write_u16_be(at + 2, static_cast<std::uint16_t>(value));
}

/// Replaces the bits of `byte` that `mask` selects with those of `bits`.
constexpr void write_bits(std::uint8_t& byte, unsigned mask, unsigned bits) {
  byte = static_cast<std::uint8_t>((byte & ~mask) | (bits & mask));
}

/// A 13-bit PID in two bytes.
constexpr std::uint16_t read_pid_field(const std::uint8_t* at) { return read_u16_be(at) & pid_field_mask; }

constexpr std::uint16_t pid_with_reserved_bits(std::uint16_t pid) { return pid | pid_field_reserved_bits << 8; }

/// Keeps the three bits above the PID.
constexpr void write_pid_field(std::uint8_t* at, std::uint16_t pid) {
  write_bits(at[0], pid_field_mask >> 8U, pid >> 8U);
  at[1] = static_cast<std::uint8_t>(pid);
}

/// A 12-bit length in two bytes. Keeps the four bits above it.
constexpr void write_length_field(std::uint8_t* at, std::uint16_t length) {
  write_bits(at[0], length_field_mask >> 8U, length >> 8U);
  at[1] = static_cast<std::uint8_t>(length);
}

}  // namespace ulvo
