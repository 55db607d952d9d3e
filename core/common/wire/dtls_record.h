// Tells DTLS records from the other traffic on the same UDP flow.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "wire/byte_reader.h"

namespace ulvo {

// The first byte of a DTLS 1.2 record (RFC 6347, section 4.1).
enum class dtls_content_type : std::uint8_t {
  change_cipher_spec = 20,
  alert = 21,
  handshake = 22,
  application_data = 23,
};

// Type (1), version (2), epoch (2), sequence number (6), length (2).
inline constexpr std::size_t dtls_record_header_size = 13;
inline constexpr std::size_t dtls_record_length_offset = 11;

// False for an empty datagram.
constexpr bool is_dtls_record(byte_view datagram) {
  if (datagram.empty()) return false;
  const auto type = static_cast<dtls_content_type>(datagram.front());
  return type >= dtls_content_type::change_cipher_spec && type <= dtls_content_type::application_data;
}

constexpr bool is_dtls_handshake_record(byte_view datagram) {
  return !datagram.empty() && static_cast<dtls_content_type>(datagram.front()) == dtls_content_type::handshake;
}

constexpr bool is_dtls_application_data(byte_view datagram) {
  return !datagram.empty() && static_cast<dtls_content_type>(datagram.front()) == dtls_content_type::application_data;
}

// The random that a client draws for each handshake it begins, and repeats in the hello that answers a cookie.
using dtls_client_random = std::array<std::uint8_t, 32>;

// The random of a ClientHello that begins a handshake (epoch 0; RFC 6347, section 4.2.8), or nothing for any other
// datagram. Only the first fragment of a hello carries it.
inline std::optional<dtls_client_random> read_client_hello_random(byte_view datagram) {
  constexpr std::uint8_t client_hello = 1;
  // Most datagrams of a flow are data: they go no further.
  if (!is_dtls_handshake_record(datagram)) return std::nullopt;
  byte_reader in(datagram);
  in.skip(1 + 2);  // type and version
  const std::uint16_t epoch = in.u16_be();
  in.skip(6);  // sequence number
  byte_reader record = in.block(in.u16_be());
  // Message type (1), length (3), message sequence (2), fragment offset (3), fragment length (3).
  const std::uint8_t message_type = record.u8();
  record.skip(3 + 2);
  const std::uint32_t fragment_offset = record.u24_be();
  byte_reader hello = record.block(record.u24_be());
  hello.skip(2);  // client version
  const byte_view random = hello.bytes(dtls_client_random{}.size());
  // A reader that ran short has made those within it fail too.
  if (!hello.ok() || epoch != 0 || message_type != client_hello || fragment_offset != 0) {
    return std::nullopt;
  }
  dtls_client_random drawn{};
  std::copy(random.begin(), random.end(), drawn.begin());
  return drawn;
}

}  // namespace ulvo
