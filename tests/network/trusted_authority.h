// A certificate authority that the library's trust store accepts, on every platform.
#pragma once

#include <openssl/ssl.h>

#include <stdexcept>

#include "network/crypto/openssl_support.h"
#include "network/tls/trust_store.h"
#include "support/certificates.h"

namespace ulvo::testing {

inline const certificate& trusted_authority() {
  static const certificate authority = [] {
    // Every context shares the one store, so any context is a way into it.
    const openssl_ptr<SSL_CTX> context(SSL_CTX_new(TLS_client_method()));
    if (tls_verification::setup_ssl_ctx(context.get()) != tls_verification::setup_status::ok) {
      throw std::runtime_error("no trust store");
    }
    const certificate root = certificate::authority();
    root.trust_in(context.get());
    return root;
  }();
  return authority;
}

}  // namespace ulvo::testing
