/*
 * Opens one PEM bundle and turns its certificates into DER strings. The caller gets nullopt if no
 * bundle opens, but an empty list if one opens and holds no certificate.
 */
#include "platform/system_roots.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <cstdlib>
#include <memory>

namespace ulvo {
namespace {

using bio_ptr = std::unique_ptr<BIO, decltype(&BIO_free)>;

bio_ptr open_bundle() {
  // A file chosen by the user is final: if it cannot be opened, the usual places are not tried.
  if (const char* chosen = std::getenv("SSL_CERT_FILE")) return {BIO_new_file(chosen, "r"), BIO_free};
  for (const char* path :
       {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt", X509_get_default_cert_file()}) {
    if (BIO* bundle = BIO_new_file(path, "r")) return {bundle, BIO_free};
  }
  return {nullptr, BIO_free};
}

std::vector<std::string> read_certificates(BIO& bundle) {
  std::vector<std::string> certificates;
  unsigned char* der = nullptr;
  long length = 0;
  // Blocks of other types are skipped. Each round allocates a new buffer, which is copied and then
  // freed; the end of the file or a malformed block ends the loop.
  while (PEM_bytes_read_bio(&der, &length, nullptr, PEM_STRING_X509, &bundle, nullptr, nullptr) == 1) {
    certificates.emplace_back(der, der + length);
    OPENSSL_free(der);
  }
  return certificates;
}

}  // namespace

std::optional<std::vector<std::string>> system_root_certificates() {
  std::optional<std::vector<std::string>> certificates;
  if (const bio_ptr bundle = open_bundle()) certificates = read_certificates(*bundle);
  ERR_clear_error();  // OpenSSL queues the end of the file as an error.
  return certificates;
}

}  // namespace ulvo
