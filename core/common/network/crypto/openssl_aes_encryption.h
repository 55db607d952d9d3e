// The payload ciphers, AES in counter mode and ChaCha20, on OpenSSL's EVP interface.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "network/crypto/encryption.h"
#include "network/crypto/openssl_support.h"

namespace ulvo {

class openssl_aes_encryption final : public encryption {
 public:
  explicit openssl_aes_encryption(cipher_type type);

  bool set_key(std::span<const std::uint8_t> key) override;
  bool set_iv(std::span<const std::uint8_t> iv) override;
  [[nodiscard]] bool encrypt(std::span<std::uint8_t> data) override;
  [[nodiscard]] bool decrypt(std::span<std::uint8_t> data) override;
  [[nodiscard]] bool decrypt_to(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) override;

  // AES only. Unlike encrypt and decrypt, these move the IV past every block that the data touched,
  // so that consecutive calls continue the counter.
  [[nodiscard]] bool encrypt_low_level(std::span<std::uint8_t> data);
  [[nodiscard]] bool decrypt_low_level(std::span<std::uint8_t> data);

 private:
  // `in` and `out` are the same bytes, or of one size and apart.
  bool apply_keystream(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, const char* operation,
                       const char* update_failure);
  bool apply_keystream_and_advance(std::span<std::uint8_t> data, const char* operation);

  cipher_type type_;
  // Holds the key schedule, so that a packet costs only a change of IV.
  openssl_ptr<EVP_CIPHER_CTX> context_;
  bool key_set_ = false;
  std::optional<std::array<std::uint8_t, cipher_iv_bytes>> iv_;
};

}  // namespace ulvo
