// The one way to read bytes that came from outside. A read past the end gives zero or nothing, and fails the reader
// for good, so a parser can read a whole record and ask ok() once.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace ulvo {

using byte_view = std::span<const std::uint8_t>;

// Numbers are little-endian, as in the native protocol, unless the name ends in _be.
class byte_reader {
 public:
  constexpr explicit byte_reader(byte_view bytes) : bytes_(bytes) {}

  constexpr bool ok() const { return ok_; }
  constexpr std::size_t position() const { return position_; }
  constexpr std::size_t remaining() const { return bytes_.size() - position_; }
  constexpr bool empty() const { return remaining() == 0; }
  constexpr byte_view rest() const { return bytes_.subspan(position_); }

  constexpr std::uint8_t u8() { return little_endian<std::uint8_t>(); }
  constexpr std::uint16_t u16() { return little_endian<std::uint16_t>(); }
  constexpr std::uint32_t u32() { return little_endian<std::uint32_t>(); }
  constexpr std::uint64_t u64() { return little_endian<std::uint64_t>(); }
  constexpr std::uint16_t u16_be() { return big_endian<std::uint16_t>(); }
  constexpr std::uint32_t u24_be() { return big_endian<std::uint32_t, 3>(); }
  constexpr std::uint32_t u32_be() { return big_endian<std::uint32_t>(); }
  constexpr std::uint64_t u64_be() { return big_endian<std::uint64_t>(); }

  template <std::unsigned_integral Number, std::size_t Width = sizeof(Number)>
  constexpr Number little_endian() {
    const byte_view field = bytes(Width);
    if (field.empty()) return 0;
    std::uint64_t value = 0;
#pragma GCC unroll 8
    for (std::size_t i = 0; i < Width; ++i) value |= std::uint64_t{field[i]} << (8 * i);
    return static_cast<Number>(value);
  }

  template <std::unsigned_integral Number, std::size_t Width = sizeof(Number)>
  constexpr Number big_endian() {
    const byte_view field = bytes(Width);
    if (field.empty()) return 0;
    std::uint64_t value = 0;
#pragma GCC unroll 8
    for (std::size_t i = 0; i < Width; ++i) value = value << 8 | field[i];
    return static_cast<Number>(value);
  }

  // All of the next `count` bytes, or none.
  constexpr byte_view bytes(std::size_t count) {
    if (count > remaining()) {
      fail();
      return {};
    }
    position_ += count;
    return bytes_.subspan(position_ - count, count);
  }

  constexpr void skip(std::size_t count) { bytes(count); }

  std::string text(std::size_t length) {
    const byte_view characters = bytes(length);
    return {characters.begin(), characters.end()};
  }

  std::string text_u16() { return text(u16()); }

  // A reader of its own for the next `count` bytes. If they are not all there, both readers have failed.
  constexpr byte_reader block(std::size_t count) {
    byte_reader inner(bytes(count));
    inner.ok_ = ok_;
    return inner;
  }

  // For length fields that peers are known to overstate.
  constexpr byte_reader block_at_most(std::size_t count) { return block(std::min(count, remaining())); }

  constexpr void fail() {
    ok_ = false;
    position_ = bytes_.size();
  }

 private:
  byte_view bytes_;
  std::size_t position_ = 0;
  bool ok_ = true;
};

// A reader that starts at `offset`, for a single field of a fixed layout.
constexpr byte_reader reader_at(byte_view bytes, std::size_t offset) {
  byte_reader in(bytes);
  in.skip(offset);
  return in;
}

}  // namespace ulvo
