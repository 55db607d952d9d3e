// Writes fields into a buffer of fixed size. A field that does not fit fails the writer for good and nothing more is
// written, so a caller can write a whole record and ask ok() once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

#include "wire/byte_reader.h"

namespace ulvo {

using byte_span = std::span<std::uint8_t>;

// Numbers are little-endian, as in the native protocol, unless the name ends in _be.
class byte_writer {
 public:
  constexpr explicit byte_writer(byte_span room) : room_(room) {}

  constexpr bool ok() const { return ok_; }
  constexpr std::size_t position() const { return position_; }
  constexpr std::size_t remaining() const { return room_.size() - position_; }
  constexpr byte_span written() const { return room_.first(position_); }

  constexpr void u8(std::uint8_t value) { little_endian(value, sizeof value); }
  constexpr void u16(std::uint16_t value) { little_endian(value, sizeof value); }
  constexpr void u32(std::uint32_t value) { little_endian(value, sizeof value); }
  constexpr void u64(std::uint64_t value) { little_endian(value, sizeof value); }
  constexpr void u16_be(std::uint16_t value) { big_endian(value, sizeof value); }
  constexpr void u24_be(std::uint32_t value) { big_endian(value, 3); }
  constexpr void u32_be(std::uint32_t value) { big_endian(value, sizeof value); }
  constexpr void u64_be(std::uint64_t value) { big_endian(value, sizeof value); }

  constexpr void little_endian(std::uint64_t value, std::size_t width) {
    for (std::uint8_t& byte : reserve(width)) {
      byte = static_cast<std::uint8_t>(value);
      value >>= 8;
    }
  }

  constexpr void big_endian(std::uint64_t value, std::size_t width) {
    for (std::uint8_t& byte : reserve(width)) byte = static_cast<std::uint8_t>(value >> (8 * --width));
  }

  constexpr void bytes(byte_view source) { append(source); }
  constexpr void text(std::string_view characters) { append(characters); }
  constexpr void fill(std::size_t count, std::uint8_t value = 0) { std::ranges::fill(reserve(count), value); }

  constexpr void text_u16(std::string_view characters) {
    if (characters.size() > std::numeric_limits<std::uint16_t>::max()) fail();
    u16(static_cast<std::uint16_t>(characters.size()));
    text(characters);
  }

  // Passes over `count` bytes that the caller fills later, such as a length field. Empty if they do not fit.
  constexpr byte_span reserve(std::size_t count) {
    if (count > remaining()) fail();
    if (!ok_) return {};
    position_ += count;
    return room_.subspan(position_ - count, count);
  }

  constexpr void fail() { ok_ = false; }

 private:
  constexpr void append(const auto& source) {
    const byte_span target = reserve(source.size());
    if (ok_) std::copy(source.begin(), source.end(), target.begin());
  }

  byte_span room_;
  std::size_t position_ = 0;
  bool ok_ = true;
};

// A writer that starts at `offset`, for a single field of a fixed layout.
constexpr byte_writer writer_at(byte_span room, std::size_t offset) {
  byte_writer out(room);
  out.reserve(offset);
  return out;
}

}  // namespace ulvo
