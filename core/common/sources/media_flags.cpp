/*
 * Encrypts and decrypts the payload of a media packet in place, and finds the parts of a
 * progressive packet that lies in two buffers. Both directions build the IV from the counter bytes
 * in the packet itself, so the receiver needs nothing but the key.
 */
#include "sources/media_flags.h"

#include "network/crypto/encryption.h"
#include "wire/packet_header.h"

namespace ulvo {

std::array<std::uint8_t, 16> media_iv(byte_view counter) {
  const auto value = byte_reader(counter).little_endian<std::uint64_t, media_iv_counter_size>();
  std::array<std::uint8_t, cipher_iv_bytes> iv{};
  byte_writer out(iv);
  out.u64(value);
  out.u64(value);
  return iv;
}

bool decrypt_media_payload(encryption& cipher, const media_flags& flags) {
  return cipher.set_iv(media_iv(flags.iv_counter())) && cipher.decrypt(flags.payload());
}

bool encrypt_media_payload(encryption& cipher, const media_flags& flags, std::uint64_t counter) {
  // The flag comes first: until it is set, iv_counter() is empty and payload() starts where the
  // counter belongs.
  flags.set_encrypted(true);
  byte_writer(flags.iv_counter()).little_endian(counter, media_iv_counter_size);
  return cipher.set_iv(media_iv(flags.iv_counter())) && cipher.encrypt(flags.payload());
}

std::optional<progressive_packet_view> locate_progressive_packet(const buffer_ptr& header, const buffer_ptr& data) {
  const byte_span front = header.bytes();
  if (front.size() > packet_header::size) {
    return progressive_packet_view{.flag_area = front.subspan(packet_header::size), .payload = data.bytes()};
  }
  // What the first buffer lacks of the packet header is skipped in the second: all of it when the
  // first is empty, nothing when it holds the header exactly.
  const std::size_t header_rest = packet_header::size - front.size();
  if (data.bytes().size() < header_rest) return std::nullopt;
  const byte_span packet = data.bytes().subspan(header_rest);
  const auto flags = media_flags::read(packet, flag_form::two_byte);
  if (!flags) return std::nullopt;
  return progressive_packet_view{.flag_area = packet.first(flags->size()), .payload = flags->payload()};
}

}  // namespace ulvo
