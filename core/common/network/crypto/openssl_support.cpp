/*
 * Gives each OpenSSL type its matching free function, so that openssl_ptr can own it, and turns
 * error codes into text.
 */
#include "network/crypto/openssl_support.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <array>

namespace ulvo {

void openssl_deleter::operator()(BIGNUM* number) const { BN_clear_free(number); }
void openssl_deleter::operator()(BIO* bio) const { BIO_free(bio); }
void openssl_deleter::operator()(bio_addr_st* address) const { BIO_ADDR_free(address); }
void openssl_deleter::operator()(BN_CTX* context) const { BN_CTX_free(context); }
void openssl_deleter::operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
void openssl_deleter::operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
void openssl_deleter::operator()(SSL* connection) const { SSL_free(connection); }
// SSL_CTX is reference counted: an SSL made from it keeps it alive after its openssl_ptr has gone.
void openssl_deleter::operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
void openssl_deleter::operator()(X509* certificate) const { X509_free(certificate); }
void openssl_deleter::operator()(X509_STORE* store) const { X509_STORE_free(store); }

std::string openssl_error_text(unsigned long code) {
  constexpr std::size_t longest_error_text = 256;
  std::array<char, longest_error_text> text{};
  // Longer text is cut to fit and still ends in a zero, so the array can be returned as a C
  // string.
  ERR_error_string_n(code, text.data(), text.size());
  return text.data();
}

std::string take_openssl_error() {
  // ERR_get_error takes the oldest entry, or gives 0 for an empty queue, which is still formatted
  // as text. The text must be made before the rest is cleared.
  std::string text = openssl_error_text(ERR_get_error());
  ERR_clear_error();
  return text;
}

}  // namespace ulvo
