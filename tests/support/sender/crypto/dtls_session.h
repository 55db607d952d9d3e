// One DTLS association. It owns no socket: datagrams are handed in, and leave through a callback.
#pragma once

#include <functional>
#include <optional>

#include "support/sender/crypto/dtls_context.h"
#include "support/sender/octets.h"

namespace ulvo::testing::sending {

bool is_dtls_record(octet_view datagram);

/// The random field of a ClientHello, which tells a repetition from a new attempt.
std::optional<octets> client_hello_random(octet_view datagram);

class dtls_session {
 public:
  using sink = std::function<void(octet_view)>;

  /// A client sends its first flight at once.
  dtls_session(const dtls_context& context, sink transmit);
  dtls_session(const dtls_session&) = delete;
  dtls_session& operator=(const dtls_session&) = delete;

  bool established() const;

  void receive(octet_view datagram, const sink& deliver);

  /// Before the handshake has ended, the bytes are dropped.
  void send(octet_view plaintext);

  /// Repeats a flight that got no answer, every quarter of a second. After twelve in a row the library gives the
  /// handshake up, and nothing revives it.
  void advance();
  bool given_up() const { return given_up_; }

 private:
  static const BIO_METHOD* output_method();

  sink transmit_;
  openssl_handle<SSL, SSL_free> ssl_;
  octets plaintext_;
  bool given_up_ = false;
};

}  // namespace ulvo::testing::sending
