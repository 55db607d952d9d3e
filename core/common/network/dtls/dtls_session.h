// One OpenSSL DTLS connection that works on memory in place of a socket: datagrams are fed in, and
// whatever it has to say is taken out. It has no lock and no timer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "foundation/buffer/buffer_ptr.h"
#include "network/crypto/openssl_support.h"
#include "network/dtls/dtls_context.h"
#include "network/dtls/dtls_cookies.h"

namespace ulvo {

// The datagrams of one handshake turn.
using dtls_flight = std::vector<buffer_ptr>;

class dtls_session {
 public:
  // `handler` only names the connection in log records.
  explicit dtls_session(const void* handler) : handler_(handler) {}

  [[nodiscard]] bool open(SSL_CTX& context, dtls_role role, std::size_t mtu);
  // Null until open succeeds. The operations below need an open session.
  [[nodiscard]] SSL* native_handle() const { return connection_.get(); }

  // Discards what is left of the datagram before.
  void feed(std::span<const std::uint8_t> datagram);

  // Makes a server take its first datagram for a hello whose cookie `to` has checked already, which OpenSSL checks
  // again before it goes on from there. Call after open.
  void expect_cookie(const dtls_cookies::binding& to);

  void advance_handshake();
  [[nodiscard]] bool is_handshake_finished() const { return handshake_finished_; }
  // OpenSSL has ended the handshake with an alert, sent or received: no datagram can bring it back.
  [[nodiscard]] bool has_failed() const { return failed_; }
  [[nodiscard]] bool has_output() const;
  // Whole records, as many to a datagram as the MTU allows.
  [[nodiscard]] dtls_flight take_flight();
  // A client's unanswered flight under new record numbers, once OpenSSL has waited a second for the answer; else
  // empty. A standard server ignores a byte-for-byte repeat as a replay, so only this brings back its lost last flight.
  [[nodiscard]] dtls_flight renew_flight();

  // Whether to read again before feeding more: a datagram may hold several records.
  [[nodiscard]] bool has_unread_input() const;
  // The next plaintext of what was fed, or empty. It is written over `storage` when that is large
  // enough, else into a new buffer.
  [[nodiscard]] buffer_ptr read(buffer_ptr storage);
  // The payload as one record, or empty. The payload's buffer is used again when the record fits.
  [[nodiscard]] buffer_ptr write(buffer_ptr payload);

 private:
  const void* handler_;
  dtls_cookies::binding cookie_binding_;  // the connection points here, so it is declared first
  bool awaiting_cookie_ = false;
  openssl_ptr<SSL> connection_;
  BIO* input_ = nullptr;  // both belong to connection_
  BIO* output_ = nullptr;
  std::size_t mtu_ = 0;
  bool handshake_finished_ = false;
  bool failed_ = false;
  // Data that overtook the end of the handshake is set aside where SSL_has_pending does not look. Only a read that
  // comes back empty shows that none is left.
  bool may_hold_early_data_ = true;
};

}  // namespace ulvo
