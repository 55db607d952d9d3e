// The test sender's own reader and writer for the fields of control messages: little-endian
// numbers, texts and byte strings behind a 16-bit count, blocks behind a byte that counts itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/sender/octets.h"

namespace ulvo::testing {

class field_writer {
 public:
  field_writer& u8(std::uint64_t value) { return number(value, 1); }
  field_writer& u16(std::uint64_t value) { return number(value, 2); }
  field_writer& u32(std::uint64_t value) { return number(value, 4); }
  field_writer& u64(std::uint64_t value) { return number(value, 8); }
  field_writer& number(std::uint64_t value, std::size_t width);
  field_writer& raw(octet_view bytes);
  field_writer& counted(octet_view bytes);
  field_writer& text(std::string_view text);
  field_writer& padded_text(std::string_view text, std::size_t width);
  field_writer& block(const field_writer& fields);

  const octets& bytes() const { return bytes_; }

 private:
  octets bytes_;
};

/// What lies beyond the end reads as zero or empty, and `ok` turns false.
class field_reader {
 public:
  explicit field_reader(octet_view bytes) : rest_(bytes) {}

  std::uint8_t u8() { return static_cast<std::uint8_t>(number(1)); }
  std::uint16_t u16() { return static_cast<std::uint16_t>(number(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(number(4)); }
  std::uint64_t u64() { return number(8); }
  std::uint64_t number(std::size_t width);
  octet_view raw(std::size_t size);
  octets counted();
  std::string text();
  std::string padded_text(std::size_t width);
  field_reader block();
  field_reader& skip(std::size_t size);

  octet_view rest() const { return rest_; }
  bool ok() const { return ok_; }
  bool used_up() const { return ok_ && rest_.empty(); }

 private:
  octet_view rest_;
  bool ok_ = true;
};

}  // namespace ulvo::testing
