// The role and the certificate that a sender's DTLS 1.2 sessions share.
#pragma once

#include <openssl/ssl.h>

#include "support/sender/crypto/openssl_handle.h"
#include "support/sender/sender_settings.h"

namespace ulvo::testing::sending {

enum class dtls_role { server, client };

class dtls_context {
 public:
  /// Throws when the certificate or the key cannot be read.
  dtls_context(dtls_role role, const sender_dtls& credentials);

  dtls_role role() const { return role_; }
  SSL_CTX* handle() const { return context_.get(); }

 private:
  void load(const sender_dtls& credentials);
  void make_self_signed(bool rsa);
  void use_srp(const sender_login& login);

  dtls_role role_;
  openssl_handle<SSL_CTX, SSL_CTX_free> context_;
  std::unique_ptr<sender_login> login_;  // OpenSSL keeps its address.
};

}  // namespace ulvo::testing::sending
