// SHA-1 and SHA-2 digests, and HMAC-SHA-256 (RFC 2104).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "network/crypto/openssl_support.h"

namespace ulvo {

enum class sha_type : std::int32_t { sha1 = 0, sha224 = 1, sha256 = 2, sha384 = 3, sha512 = 4 };

inline constexpr std::size_t sha256_digest_bytes = 32;

// In bytes; 0 for an unknown type.
[[nodiscard]] std::size_t sha_digest_length(sha_type type);

// One digest: any number of updates, then one write. Every failure shows in the result of write.
class openssl_sha_digest {
 public:
  explicit openssl_sha_digest(sha_type type);

  openssl_sha_digest& update(std::span<const std::uint8_t> data);
  // `out` must hold at least size() bytes.
  [[nodiscard]] bool write(std::span<std::uint8_t> out);
  [[nodiscard]] std::size_t size() const { return sha_digest_length(type_); }

 private:
  sha_type type_;
  openssl_ptr<EVP_MD_CTX> context_;  // empty after a failure, and once written
};

// The results are empty when OpenSSL fails.
[[nodiscard]] std::vector<std::uint8_t> hmac_sha256(std::span<const std::uint8_t> key,
                                                    std::span<const std::uint8_t> message);
[[nodiscard]] std::string hmac_sha256_bytes(std::string_view key, std::string_view message);
// Takes and gives hexadecimal text. Empty also when an argument does not decode.
[[nodiscard]] std::string hmac_sha256_hex(std::string_view key_hex, std::string_view message_hex);

}  // namespace ulvo
