// The cookie exchange of a DTLS server (RFC 6347, section 4.2.1). The first ClientHello of a peer is answered with a
// HelloVerifyRequest, which is smaller than the hello and leaves nothing behind, and the peer gets a server only when
// it repeats its hello with that cookie. So a hello from a forged address costs no memory, and brings the address it
// names nothing larger than itself.
//
// A cookie is an HMAC of the peer's address and port under a random secret, which is replaced every
// `secret_lifetime`; a cookie of the secret before is still accepted.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "foundation/buffer/buffer_ptr.h"
#include "network/crypto/digest.h"
#include "network/crypto/openssl_support.h"
#include "platform/asio.h"
#include "wire/byte_reader.h"

namespace ulvo {

class dtls_cookies {
 public:
  static constexpr std::chrono::minutes secret_lifetime{10};

  // Without a secret or a context it admits nobody, and says so in the log.
  dtls_cookies();

  struct screening {
    bool admitted = false;
    buffer_ptr answer;  // to send to the peer; empty when the datagram deserves none
  };
  // For a handshake datagram of a peer that has no server yet. Any thread may call it.
  [[nodiscard]] screening screen(byte_view datagram, const asio::ip::udp::endpoint& peer) const;

  // Who a connection's cookies are for. It must outlive the connection.
  struct binding {
    const dtls_cookies* cookies = nullptr;
    asio::ip::udp::endpoint peer;
  };
  // Makes a server's own context check the cookie of the hello that admitted it once more, which OpenSSL needs to go
  // on from that hello.
  static void install(SSL_CTX& context);
  static void bind(SSL& connection, const binding& to);

 private:
  static constexpr std::size_t secret_bytes = 32;
  using secret = std::vector<std::uint8_t>;
  using cookie = std::array<std::uint8_t, sha256_digest_bytes>;

  static int generate(SSL* connection, unsigned char* out, unsigned int* length);
  static int verify(SSL* connection, const unsigned char* given, unsigned int length);

  [[nodiscard]] bool cookie_for(const asio::ip::udp::endpoint& peer, cookie& out) const;
  [[nodiscard]] bool accepts(const asio::ip::udp::endpoint& peer, byte_view given) const;
  void renew_if_due() const;  // under the lock

  openssl_ptr<SSL_CTX> context_;
  mutable std::mutex mutex_;  // guards the secrets
  bool has_secret_ = false;
  mutable secret current_;
  mutable secret previous_;
  mutable std::int64_t renewed_ms_ = 0;
};

}  // namespace ulvo
