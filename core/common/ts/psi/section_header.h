// The header that PSI sections share (ISO/IEC 13818-1, 2.4.4), read and written in place.
// Both views start at table_id and own nothing. A field outside their bytes reads as 0 and is not written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "ts/packet/fields.h"
#include "wire/byte_writer.h"

namespace ulvo {

/// table_id and section_length, which section_length does not count.
inline constexpr std::size_t section_prefix_size = 3;
/// Up to and including last_section_number.
inline constexpr std::size_t section_header_size = 8;
inline constexpr std::size_t section_crc_size = 4;
inline constexpr std::size_t max_section_size = 1024;

class section_reader {
 public:
  explicit section_reader(byte_view section) : bytes_(section) {}

  std::uint8_t table_id() const { return u8_at(0); }
  bool syntax_indicator() const { return (u8_at(1) & 0x80) != 0; }
  bool zero_bit() const { return (u8_at(1) & 0x40) != 0; }
  std::uint16_t section_length() const { return length_at(1); }
  std::uint16_t table_id_extension() const { return u16_at(3); }
  std::uint8_t version() const { return (u8_at(5) >> 1) & 0x1F; }
  bool current_next() const { return (u8_at(5) & 0x01) != 0; }
  std::uint8_t section_number() const { return u8_at(6); }
  std::uint8_t last_section_number() const { return u8_at(7); }

  /// The size that the header claims for the whole section.
  std::size_t size() const { return section_prefix_size + section_length(); }
  bool is_whole() const { return size() <= bytes_.size(); }

  /// The value in the last four bytes; absent when they are not there.
  std::optional<std::uint32_t> crc() const;

  /// What is there of the bytes between `offset` and the CRC.
  byte_view body_from(std::size_t offset) const;

 protected:
  std::uint8_t u8_at(std::size_t offset) const { return reader_at(bytes_, offset).u8(); }
  std::uint16_t u16_at(std::size_t offset) const { return reader_at(bytes_, offset).u16_be(); }
  std::uint16_t pid_at(std::size_t offset) const { return u16_at(offset) & pid_field_mask; }
  std::uint16_t length_at(std::size_t offset) const { return u16_at(offset) & length_field_mask; }

 private:
  byte_view bytes_;
};

/// Bounded edits of single fields, for the writers of sections and of their entries.
class field_editor {
 public:
  explicit field_editor(byte_span bytes) : bytes_(bytes) {}

  byte_span bytes() const { return bytes_; }

 protected:
  void set_bits(std::size_t offset, unsigned mask, unsigned bits);
  void raise_bits(std::size_t offset, unsigned mask) { set_bits(offset, mask, mask); }
  void set_u8(std::size_t offset, std::uint8_t value) { writer_at(bytes_, offset).u8(value); }
  void set_u16(std::size_t offset, std::uint16_t value) { writer_at(bytes_, offset).u16_be(value); }
  void set_pid_field(std::size_t offset, std::uint16_t pid);
  void set_length_field(std::size_t offset, std::uint16_t length);

 private:
  byte_span bytes_;
};

/// The number in a set_reserved_ name is the byte that holds those reserved bits.
class section_writer : public field_editor {
 public:
  using field_editor::field_editor;

  void set_syntax_indicator() { raise_bits(1, 0x80); }
  void clear_zero_bit() { set_bits(1, 0x40, 0); }
  void set_reserved_1() { raise_bits(1, 0x30); }
  void set_section_length(std::uint16_t length) { set_length_field(1, length); }
  void set_table_id_extension(std::uint16_t id) { set_u16(3, id); }
  void set_reserved_5() { raise_bits(5, 0xC0); }
  /// Writes `version` modulo 32.
  void set_version(unsigned version) { set_bits(5, 0x3E, version << 1); }
  void set_current_next() { raise_bits(5, 0x01); }
  void set_section_number(std::uint8_t number) { set_u8(6, number); }
  void set_last_section_number(std::uint8_t number) { set_u8(7, number); }

  /// Sets the length and the four fixed bits before it.
  void set_length_with_fixed_bits(std::uint16_t length);
};

/// Recomputes the CRC of a section. Does nothing when the section is not whole or has no room for a CRC.
void section_update_crc(byte_span section);

}  // namespace ulvo
