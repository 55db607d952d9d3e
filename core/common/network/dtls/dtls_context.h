// The OpenSSL context of one DTLS handler: protocol version, cipher suites and key exchange.
#pragma once

#include <string>
#include <string_view>

#include "network/crypto/openssl_support.h"

namespace ulvo {

enum class dtls_role { client, server };

struct dtls_cipher_choice {
  std::string_view ciphers;   // in place of the built-in list
  bool chacha_first = false;  // for a processor without AES instructions
  bool srp = false;           // only the SRP suites, whatever else is chosen
};

[[nodiscard]] std::string dtls_cipher_list(const dtls_cipher_choice& choice);
// Whether OpenSSL finds a suite for DTLS 1.2 in a list that a caller gave, once dtls_cipher_list has completed it.
[[nodiscard]] bool is_usable_cipher_list(std::string_view ciphers);

// In these two, `handler` only names the connection in log records.

// Null, and logged, when it cannot be made.
[[nodiscard]] openssl_ptr<SSL_CTX> create_context(dtls_role role, const dtls_cipher_choice& choice,
                                                  const void* handler);

// Empties the calling thread's OpenSSL error queue into the log.
void log_errors(const void* handler);

}  // namespace ulvo
