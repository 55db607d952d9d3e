// The process-wide store of trusted certificates: the built-in CA and the system's roots. It is
// built on first use and never again, so roots installed later are not seen.
#pragma once

#include <openssl/types.h>

#include <cstdint>
#include <string_view>

namespace ulvo::tls_verification {

enum class setup_status : std::int32_t {
  ok = 0,
  invalid_parameter = 1,
  no_trusted_certificates = 2,
  setup_failed = 3,
};

[[nodiscard]] std::string_view setup_status_text(setup_status status);

// Makes `context` verify its peers against the shared store. Safe on any thread.
[[nodiscard]] setup_status setup_ssl_ctx(SSL_CTX* context);

}  // namespace ulvo::tls_verification
