// Tells DTLS records from the other traffic on the same UDP flow.
#pragma once

#include <cstddef>
#include <cstdint>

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

}  // namespace ulvo
