/*
 * Builds the SSL_CTX that fixes what a DTLS handler may negotiate. create_context pins the
 * version, sets the options, gets its suites from dtls_cipher_list and limits the key exchange to
 * one curve; any failing step logs the reason and yields null. is_usable_cipher_list tries a
 * caller's list through the same dtls_cipher_list, on a context that it throws away.
 */
#include "network/dtls/dtls_context.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "foundation/log/log.h"

namespace ulvo {
namespace {

constexpr std::string_view aes_first_ciphers =
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-SHA384:ECDHE-RSA-AES256-SHA384:"
    "ECDHE-ECDSA-AES128-SHA256:ECDHE-RSA-AES128-SHA256";
// Order is preference. Unlike the list above, this one has no AES-256 suites, which cost more
// rounds per block than AES-128 when computed in software.
constexpr std::string_view chacha_first_ciphers =
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES128-SHA256:ECDHE-RSA-AES128-SHA256";
// Starts with a colon because it is appended to another list. A suite struck out with "!" cannot
// be brought back by any other entry, so this binds a caller's list too.
constexpr std::string_view excluded_ciphers = ":!aNULL:!eNULL:!LOW:!3DES:!MD5:!EXP:!PSK:!DSS:!RC4;";
constexpr std::string_view srp_ciphers = "SRP-RSA-AES-256-CBC-SHA:SRP-RSA-AES-128-CBC-SHA;";

// Memory has no MTU to ask for; dtls_session sets one.
constexpr std::uint64_t context_options = SSL_OP_ALL | SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION |
                                          SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_QUERY_MTU;

}  // namespace

std::string dtls_cipher_list(const dtls_cipher_choice& choice) {
  // SRP wins over a caller's list, and that wins over the built-in ones, so chacha_first counts
  // only when both are absent. The SRP list is returned without the exclusions.
  if (choice.srp) return std::string(srp_ciphers);
  const std::string_view built_in = choice.chacha_first ? chacha_first_ciphers : aes_first_ciphers;
  return std::string(choice.ciphers.empty() ? built_in : choice.ciphers).append(excluded_ciphers);
}

bool is_usable_cipher_list(std::string_view ciphers) {
  const openssl_ptr<SSL_CTX> context(SSL_CTX_new(DTLS_client_method()));
  const std::string list = dtls_cipher_list({.ciphers = ciphers});
  const bool usable = context && SSL_CTX_set_cipher_list(context.get(), list.c_str()) == 1;
  // A refused list leaves an entry in the thread's error queue, which must not surface in a later,
  // unrelated OpenSSL call.
  ERR_clear_error();
  return usable;
}

openssl_ptr<SSL_CTX> create_context(dtls_role role, const dtls_cipher_choice& choice, const void* handler) {
  // Returns a null pointer for the caller to pass on; the context made so far is then freed by its
  // openssl_ptr.
  const auto fail = [handler](std::string_view reason) {
    ULVO_LOG_ERROR(log_module::general) << "DTLSHandler::create_context - " << reason << " this=" << handler;
    log_errors(handler);
    return nullptr;
  };

  openssl_ptr<SSL_CTX> context(SSL_CTX_new(role == dtls_role::server ? DTLS_server_method() : DTLS_client_method()));
  // Minimum and maximum are the same, so DTLS 1.2 is the only version on offer.
  if (!context || SSL_CTX_set_min_proto_version(context.get(), DTLS1_2_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(context.get(), DTLS1_2_VERSION) != 1) {
    // The error is peeked at and not taken, so that log_errors in `fail` still finds it in the
    // queue.
    return fail("failed to setup SSL options. error: " + openssl_error_text(ERR_peek_error()));
  }
  SSL_CTX_set_options(context.get(), context_options);

  const std::string ciphers = dtls_cipher_list(choice);
  // OpenSSL skips names it does not know and fails only when no suite is left.
  if (SSL_CTX_set_cipher_list(context.get(), ciphers.c_str()) != 1) return fail("cannot set the cipher list");
  ULVO_LOG_INFO(log_module::general) << "DTLSHandler::create_context - ciphers set to " << ciphers;

  // With P-256 as the only group, an ECDHE handshake fails with a peer that lacks it.
  if (SSL_CTX_set1_groups_list(context.get(), "P-256") != 1) return fail("failed to set tmp_ecdh");
  return context;
}

void log_errors(const void* handler) {
  // ERR_get_error removes the oldest entry and returns 0 once the queue is empty, which ends the
  // loop.
  while (const unsigned long code = ERR_get_error()) {
    ULVO_LOG_ERROR(log_module::general) << "DTLSHandler::log_errors " << openssl_error_text(code)
                                        << " this=" << handler;
  }
}

}  // namespace ulvo
