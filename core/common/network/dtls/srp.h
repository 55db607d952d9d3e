// Password authentication of a DTLS handshake by SRP (RFC 5054). OpenSSL 3 deprecates SRP and offers
// nothing in its place, so every use of it is kept behind this header.
//
// The SRP suites use CBC, and with those OpenSSL ends a connection at the first record that fails its MAC. That is how
// a wrong password shows; it also lets one forged datagram silence a connection until its owner times out.
#pragma once

#include <openssl/types.h>

#include <atomic>
#include <map>
#include <string>

#include "network/dtls/dtls_settings.h"

namespace ulvo {

// Makes a client context log in as `user`. `refused` is raised, inside a handshake step, by an alert
// that means a wrong name or password; it must outlive the context's handshakes.
void use_srp_login(SSL_CTX& context, const srp_user& user, std::atomic<bool>& refused);

// The users that a server accepts.
class srp_authenticator {
 public:
  void add(const srp_user& user) { passwords_.emplace(user.name, user.password); }
  [[nodiscard]] bool empty() const { return passwords_.empty(); }

  // This object must outlive the context's handshakes. `handler` only names the connection in log records.
  void install(SSL_CTX& context, const void* handler);

  // True, once, after a handshake step has turned an unknown user away.
  [[nodiscard]] bool take_refusal() { return refused_.exchange(false); }

 private:
  static int srpServerCallback(SSL* connection, int* alert, void* authenticator);

  std::map<std::string, std::string> passwords_;
  const void* handler_ = nullptr;
  std::atomic<bool> refused_ = false;
};

}  // namespace ulvo
