// How a DTLS handshake ended, as reported to a network's handlers.
#pragma once

#include <cstdint>

namespace ulvo {

enum class dtls_status : std::int32_t {
  verified = 0,
  failed = 1,  // the peer sent a plain datagram after DTLS records, or the handshake ended in an alert
  // The handshake finished, but the certificate is not verified. A client that insists on
  // verification reports its rejection with this value too, through dtls_handshake_failed.
  not_verified = 2,
  plain_peer = 3,  // the peer answered in plain UDP
  srp_refused = 4,
};

[[nodiscard]] constexpr bool dtls_status_is_success(dtls_status status) {
  return status == dtls_status::verified || status == dtls_status::not_verified;
}

}  // namespace ulvo
