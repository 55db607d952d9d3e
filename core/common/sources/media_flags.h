// The flag area between the header of a native media packet and its payload:
//
//   byte 0      bits 0-1 extra bytes, 2 frame, 3 compressed, 4 encrypted, 5-6 layer code, 7 high flag
//   byte 1      one-byte form, only with extra bytes: bits 0-2 flow control, 3-5 multiplex index
//               two-byte form, always:                bit 0 byte-1 flag, 1-2 stream index, 3-5 flow control
//   byte 3      when byte 0 counts three extra bytes, its bits 6-7 count up to three more
//   last five   when encrypted, the counter that the cipher's IV is made of
//
// Only the payload is ever encrypted or compressed.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <optional>

#include "foundation/buffer/buffer_ptr.h"
#include "wire/byte_writer.h"

namespace ulvo {

class encryption;

// Live streams use the first, progressive streams the second. Nothing in a packet tells them apart.
enum class flag_form { one_byte, two_byte };

constexpr flag_form flag_form_for(bool progressive) { return progressive ? flag_form::two_byte : flag_form::one_byte; }

inline constexpr std::uint32_t media_iv_counter_size = 5;

// The bits of byte 0.
namespace media_flag {
inline constexpr std::uint8_t extra_count = 0x03;
inline constexpr std::uint8_t frame = 0x04;
inline constexpr std::uint8_t compressed = 0x08;
inline constexpr std::uint8_t encrypted = 0x10;
inline constexpr std::uint8_t layer_code = 0x60;
inline constexpr std::uint8_t high = 0x80;
}  // namespace media_flag

// The size of the one-byte form that a sender writes.
constexpr std::uint32_t media_header_extension_size(bool second_byte, bool encrypted) {
  return (second_byte ? 2 : 1) + (encrypted ? media_iv_counter_size : 0);
}

// A view of a packet from its flag area on, which is known to hold all of that area.
class media_flags {
 public:
  // Nothing when the packet ends inside its flag area.
  static constexpr std::optional<media_flags> read(byte_span packet, flag_form form = flag_form::one_byte) {
    if (packet.empty()) return std::nullopt;
    std::uint32_t extra = packet[0] & media_flag::extra_count;
    if (extra == media_flag::extra_count) {
      if (packet.size() <= escape_offset) return std::nullopt;
      extra += packet[escape_offset] >> escape_shift;
    }
    const media_flags flags(packet, (form == flag_form::two_byte ? 2 : 1) + extra);
    if (flags.size() > packet.size()) return std::nullopt;
    return flags;
  }

  // Begins a packet of the one-byte form with every flag clear. `packet` has room for the flag area.
  static constexpr media_flags start(byte_span packet, bool second_byte = false) {
    packet[0] = second_byte ? 1 : 0;
    if (second_byte) packet[1] = 0;
    return {packet, media_header_extension_size(second_byte, false)};
  }

  constexpr std::uint32_t size() const { return plain_size_ + (encrypted() ? media_iv_counter_size : 0); }
  constexpr std::uint32_t size_without_iv() const { return plain_size_; }
  constexpr byte_span bytes_without_iv() const { return packet_.first(plain_size_); }
  // Empty unless the packet is encrypted.
  constexpr byte_span iv_counter() const { return packet_.subspan(plain_size_, size() - plain_size_); }
  constexpr byte_span payload() const { return packet_.subspan(size()); }

  constexpr bool has_extra_bytes() const { return get(0, media_flag::extra_count) != 0; }
  constexpr bool frame() const { return get(0, media_flag::frame) != 0; }
  constexpr bool compressed() const { return get(0, media_flag::compressed) != 0; }
  constexpr bool encrypted() const { return get(0, media_flag::encrypted) != 0; }
  constexpr std::uint8_t layer_code() const { return get(0, media_flag::layer_code); }
  constexpr bool high() const { return get(0, media_flag::high) != 0; }

  constexpr void set_frame(bool on) const { set(0, media_flag::frame, on); }
  constexpr void set_compressed(bool on) const { set(0, media_flag::compressed, on); }
  // Moves the start of the payload by the size of the counter; the packet must have room for one.
  constexpr void set_encrypted(bool on) const { set(0, media_flag::encrypted, on); }
  constexpr void set_layer_code(std::uint8_t code) const { set(0, media_flag::layer_code, code); }
  constexpr void set_high(bool on) const { set(0, media_flag::high, on); }

  // Without a byte 1, its fields read as 0 and are not written.
  constexpr std::uint8_t flow_control() const { return get(1, flow_control_bits); }
  constexpr std::uint8_t multiplex_index() const { return get(1, multiplex_index_bits); }
  constexpr bool byte1_flag() const { return get(1, byte1_flag_bit) != 0; }
  constexpr std::uint8_t stream_index() const { return get(1, stream_index_bits); }

  constexpr void set_flow_control(std::uint8_t value) const { set(1, flow_control_bits, value); }
  constexpr void set_multiplex_index(std::uint8_t index) const { set(1, multiplex_index_bits, index); }

 private:
  static constexpr std::size_t escape_offset = 3;
  static constexpr int escape_shift = 6;
  static constexpr std::uint8_t flow_control_bits = 0x07;
  static constexpr std::uint8_t multiplex_index_bits = 0x38;
  static constexpr std::uint8_t byte1_flag_bit = 0x01;
  static constexpr std::uint8_t stream_index_bits = 0x06;

  constexpr media_flags(byte_span packet, std::uint32_t plain_size) : packet_(packet), plain_size_(plain_size) {}

  constexpr std::uint8_t get(std::size_t byte, std::uint8_t mask) const {
    return byte < plain_size_ ? (packet_[byte] & mask) >> std::countr_zero(mask) : 0;
  }

  constexpr void set(std::size_t byte, std::uint8_t mask, unsigned value) const {
    if (byte < plain_size_) packet_[byte] = (packet_[byte] & ~mask) | ((value << std::countr_zero(mask)) & mask);
  }

  byte_span packet_;
  std::uint32_t plain_size_;
};

// The counter's five bytes and three zero bytes, twice.
std::array<std::uint8_t, 16> media_iv(byte_view counter);

// Decrypts the payload where it lies. The flags stay, since the encrypted flag tells where the payload starts.
[[nodiscard]] bool decrypt_media_payload(encryption& cipher, const media_flags& flags);

// Writes the low 40 bits of `counter` behind the flags, sets the encrypted flag and encrypts what follows. The
// packet was laid out with a gap for the counter.
[[nodiscard]] bool encrypt_media_payload(encryption& cipher, const media_flags& flags, std::uint64_t counter);

// The flags and the payload of a progressive packet that is held in two buffers. `header` holds nothing, the
// packet header, or the packet header and the flag area; `data` holds the rest.
struct progressive_packet_view {
  byte_span flag_area;
  byte_span payload;
};
std::optional<progressive_packet_view> locate_progressive_packet(const buffer_ptr& header, const buffer_ptr& data);

}  // namespace ulvo
