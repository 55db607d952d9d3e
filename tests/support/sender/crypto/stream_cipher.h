// AES in counter mode and ChaCha20, for payloads, control packets and keys.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <span>
#include <string>

#include "support/sender/crypto/openssl_handle.h"
#include "support/sender/sender_settings.h"

namespace ulvo::testing::sending {

constexpr std::size_t counter_size = 5;
constexpr std::size_t iv_size = 16;

struct cipher_key {
  sender_cipher cipher = sender_cipher::none;
  octets bytes{};
};

cipher_key random_key(sender_cipher cipher);

/// Throws unless the text has the cipher's number of hexadecimal digits.
cipher_key parse_key(sender_cipher cipher, const std::string& hex);

octets random_octets(std::size_t count);
octets sha256(octet_view bytes);

/// Encrypting and decrypting are the same operation.
class stream_cipher {
 public:
  explicit stream_cipher(const cipher_key& key);

  void apply(octet_view iv, std::span<std::uint8_t> bytes);

  /// The IV is the counter's five bytes and three zeros, twice.
  void apply(std::uint64_t counter, std::span<std::uint8_t> bytes);

 private:
  openssl_handle<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free> context_;
};

/// Hides a key under a 32-byte secret, or reveals it again.
octets wrap_key(octets key, const octets& secret, octet_view iv);

}  // namespace ulvo::testing::sending
