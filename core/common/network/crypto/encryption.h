// The payload cipher interface, and the wrapping of stream keys with an agreed secret.
//
// These are bare stream ciphers, as the wire format demands: nothing detects a wrong key or altered
// data, and two messages under one key and IV share a keystream. DTLS is the strong alternative.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace ulvo {

// The AES ciphers run in counter mode.
enum class cipher_type : std::int32_t { aes128 = 0, aes192 = 1, aes256 = 2, chacha20 = 3 };

// For AES the first counter block, counted up as one big-endian number; for ChaCha20 a 32-bit
// little-endian block counter followed by the nonce.
inline constexpr std::size_t cipher_iv_bytes = 16;

// In bytes; empty for an unknown type.
[[nodiscard]] std::optional<std::size_t> key_length_for_type(cipher_type type);
// "aes128", "aes192", "aes256" or "chacha20", in exactly that case.
[[nodiscard]] std::optional<cipher_type> cipher_type_from_name(std::string_view name);
[[nodiscard]] std::optional<cipher_type> aes_type_for_key_length(std::size_t key_bytes);

// A cipher object serves one thread at a time.
class encryption {
 public:
  virtual ~encryption() = default;

  // A wrong length is refused and leaves the earlier key or IV in force.
  virtual bool set_key(std::span<const std::uint8_t> key) = 0;
  virtual bool set_iv(std::span<const std::uint8_t> iv) = 0;

  // In place, and every call starts again at the IV. After a failure the data may still be as it
  // was, so the caller must drop it.
  [[nodiscard]] virtual bool encrypt(std::span<std::uint8_t> data) = 0;
  [[nodiscard]] virtual bool decrypt(std::span<std::uint8_t> data) = 0;
  // The same as decrypt, but it reads `in` and writes `out`, which has its size and does not overlap it: a decrypted
  // copy then costs one pass over the bytes rather than two.
  [[nodiscard]] virtual bool decrypt_to(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) = 0;

  // A cipher with its key set and no IV yet; null for an unknown name or an unfit key.
  [[nodiscard]] static std::unique_ptr<encryption> create(std::string_view type_name, std::string_view key_hex);

  // Wrap or unwrap `data` in place, with a Diffie-Hellman shared key of 16, 24 or 32 bytes as the
  // AES key.
  [[nodiscard]] static bool encrypt_key(std::span<std::uint8_t> data, std::span<const std::uint8_t> iv,
                                        std::span<const std::uint8_t> shared_key);
  [[nodiscard]] static bool decrypt_key(std::span<std::uint8_t> data, std::span<const std::uint8_t> iv,
                                        std::span<const std::uint8_t> shared_key);
};

// AES of the key's size, with the key set; null unless it has 16, 24 or 32 bytes.
[[nodiscard]] std::unique_ptr<encryption> make_aes_encryption(std::span<const std::uint8_t> key);

// Wrap or unwrap `data` in place, with the SHA-256 digest of `secret` as an AES-256 key.
[[nodiscard]] bool encrypt_with_hashed_key(std::span<std::uint8_t> data, std::span<const std::uint8_t> iv,
                                           std::span<const std::uint8_t> secret);
[[nodiscard]] bool decrypt_with_hashed_key(std::span<std::uint8_t> data, std::span<const std::uint8_t> iv,
                                           std::span<const std::uint8_t> secret);

// Replaces `bytes` with `count` bytes fit for keys.
[[nodiscard]] bool random_bytes(std::vector<std::uint8_t>& bytes, std::size_t count);

}  // namespace ulvo
