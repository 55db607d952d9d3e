// Certificates made at test time, so that no private key is ever committed and none expires.
#pragma once

#include <openssl/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ulvo::testing {

struct certificate_options {
  // Names may hold zero bytes. An empty common name is left out.
  std::string common_name = "stream.example.com";
  std::vector<std::string> dns_names;
  std::vector<std::string> ip_addresses;
  bool is_authority = false;
  bool rsa = false;                    // RSA-2048, which SRP needs, in place of the much quicker P-256
  std::chrono::hours valid_from{-24};  // both counted from now
  std::chrono::hours valid_until{24};
};

// A certificate with its private key. Every subject is in C=NZ, ST=Otago, L=Dunedin, O=Ulvo Tests.
// Throws std::runtime_error when OpenSSL fails.
class certificate {
 public:
  static certificate self_signed(const certificate_options& options = {});
  // A root with a name of its own, so that several can share a trust store.
  static certificate authority();
  [[nodiscard]] certificate issue(const certificate_options& options = {}) const;

  // This certificate followed by its issuers, without the root.
  [[nodiscard]] std::string chain_pem() const;
  [[nodiscard]] std::string key_pem(const std::string& pass_phrase = {}) const;

  struct files {
    std::string certificate_file;
    std::string key_file;
  };
  // Writes <name>.pem and <name>.key. An authority's certificate file suits SSL_CERT_FILE.
  files write(const std::filesystem::path& folder, const std::string& name = "server",
              const std::string& pass_phrase = {}) const;

  // Makes a server context present this certificate and its chain.
  void present_in(SSL_CTX* context) const;
  // Adds this certificate to the context's trust store.
  void trust_in(SSL_CTX* context) const;

 private:
  certificate(const certificate_options& options, const certificate* issuer);

  std::shared_ptr<EVP_PKEY> key_;
  std::vector<std::shared_ptr<X509>> chain_;  // this certificate first
  bool self_signed_;
};

}  // namespace ulvo::testing
