// Ownership of OpenSSL objects, and the text of its errors.
#pragma once

#include <openssl/types.h>

#include <memory>
#include <string>

union bio_addr_st;  // BIO_ADDR, which <openssl/types.h> leaves out

namespace ulvo {

struct openssl_deleter {
  void operator()(BIGNUM* number) const;  // wipes it first
  void operator()(BIO* bio) const;
  void operator()(bio_addr_st* address) const;
  void operator()(BN_CTX* context) const;
  void operator()(EVP_CIPHER_CTX* context) const;
  void operator()(EVP_MD_CTX* context) const;
  void operator()(SSL* connection) const;
  void operator()(SSL_CTX* context) const;
  void operator()(X509* certificate) const;
  void operator()(X509_STORE* store) const;
};

template <typename Object>
using openssl_ptr = std::unique_ptr<Object, openssl_deleter>;

[[nodiscard]] std::string openssl_error_text(unsigned long code);

// The text of the calling thread's oldest queued error. The queue is left empty, because a stale
// entry would make the next SSL_get_error on this thread report a failure.
std::string take_openssl_error();

}  // namespace ulvo
