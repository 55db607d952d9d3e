/*
 * Builds keyed ciphers from a name and hexadecimal key, from a raw AES key, or from a shared
 * secret, and encrypts or decrypts short data in place with them. The table of ciphers drives the
 * lookups by name, type and key length, and make_keyed is where each cipher object is made. The
 * in-place functions build a new cipher for every call, set its IV and then process the data, so
 * no cipher state carries over between calls.
 */
#include "network/crypto/encryption.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>

#include "foundation/log/log.h"
#include "network/crypto/digest.h"
#include "network/crypto/hex.h"
#include "network/crypto/openssl_aes_encryption.h"

namespace ulvo {
namespace {

struct cipher_description {
  cipher_type type;
  std::string_view name;
  std::size_t key_bytes;
};

// A type without a row here has no key length and cannot be found by name. Two rows share 32
// bytes, so a length alone does not identify a cipher.
constexpr std::array<cipher_description, 4> ciphers{{
    {cipher_type::aes128, "aes128", 16},
    {cipher_type::aes192, "aes192", 24},
    {cipher_type::aes256, "aes256", 32},
    {cipher_type::chacha20, "chacha20", 32},
}};

std::unique_ptr<encryption> make_keyed(cipher_type type, std::span<const std::uint8_t> key) {
  auto cipher = std::make_unique<openssl_aes_encryption>(type);
  // A cipher that refuses its key is dropped here, so callers get either a keyed cipher or null.
  if (!cipher->set_key(key)) return nullptr;
  return cipher;
}

std::unique_ptr<encryption> shared_key_cipher(std::span<const std::uint8_t> shared_key, const char* operation) {
  // The secret is used directly as the key, so its length picks the cipher: 32 bytes give aes256,
  // while the 128 bytes of a 1024-bit prime match nothing and are refused.
  const std::optional<cipher_type> type = aes_type_for_key_length(shared_key.size());
  if (!type) {
    ULVO_LOG_ERROR(log_module::general) << "encryption::" << operation
                                        << " - unexpected DH key size: " << shared_key.size();
    return nullptr;
  }
  return make_keyed(*type, shared_key);
}

std::unique_ptr<encryption> hashed_key_cipher(std::span<const std::uint8_t> secret) {
  std::array<std::uint8_t, sha256_digest_bytes> key{};
  // SHA-256 turns a secret of any length into the 32 bytes that aes256 takes, so no length is
  // refused here.
  if (!openssl_sha_digest(sha_type::sha256).update(secret).write(key)) return nullptr;
  auto cipher = make_keyed(cipher_type::aes256, key);
  OPENSSL_cleanse(key.data(), key.size());
  return cipher;
}

}  // namespace

std::optional<std::size_t> key_length_for_type(cipher_type type) {
  for (const cipher_description& cipher : ciphers) {
    if (cipher.type == type) return cipher.key_bytes;
  }
  return std::nullopt;
}

std::optional<cipher_type> cipher_type_from_name(std::string_view name) {
  for (const cipher_description& cipher : ciphers) {
    if (cipher.name == name) return cipher.type;
  }
  return std::nullopt;
}

std::optional<cipher_type> aes_type_for_key_length(std::size_t key_bytes) {
  // Only AES types are tried, so 32 bytes mean aes256 and never chacha20.
  for (const cipher_type type : {cipher_type::aes128, cipher_type::aes192, cipher_type::aes256}) {
    if (key_length_for_type(type) == key_bytes) return type;
  }
  return std::nullopt;
}

std::unique_ptr<encryption> encryption::create(std::string_view type_name, std::string_view key_hex) {
  if (key_hex.empty()) {
    ULVO_LOG_ERROR(log_module::general) << "encryption::create empty key";
    return nullptr;
  }
  // The name must match exactly: "aes128" is found, "AES128" is not.
  const std::optional<cipher_type> type = cipher_type_from_name(type_name);
  if (!type) {
    ULVO_LOG_ERROR(log_module::general) << "encryption::create bad encryption type, " << type_name;
    return nullptr;
  }
  std::vector<std::uint8_t> key;
  if (!parse_hex(key_hex, key)) return nullptr;
  return make_keyed(*type, key);
}

bool encryption::encrypt_key(std::span<std::uint8_t> data, std::span<const std::uint8_t> iv,
                             std::span<const std::uint8_t> shared_key) {
  const auto cipher = shared_key_cipher(shared_key, "encrypt_key");
  // The order matters: the IV must be in place before any data is processed, and a failed step
  // skips the rest.
  return cipher && cipher->set_iv(iv) && cipher->encrypt(data);
}

bool encryption::decrypt_key(std::span<std::uint8_t> data, std::span<const std::uint8_t> iv,
                             std::span<const std::uint8_t> shared_key) {
  const auto cipher = shared_key_cipher(shared_key, "decrypt_key");
  return cipher && cipher->set_iv(iv) && cipher->decrypt(data);
}

std::unique_ptr<encryption> make_aes_encryption(std::span<const std::uint8_t> key) {
  const std::optional<cipher_type> type = aes_type_for_key_length(key.size());
  return type ? make_keyed(*type, key) : nullptr;
}

bool encrypt_with_hashed_key(std::span<std::uint8_t> data, std::span<const std::uint8_t> iv,
                             std::span<const std::uint8_t> secret) {
  const auto cipher = hashed_key_cipher(secret);
  return cipher && cipher->set_iv(iv) && cipher->encrypt(data);
}

bool decrypt_with_hashed_key(std::span<std::uint8_t> data, std::span<const std::uint8_t> iv,
                             std::span<const std::uint8_t> secret) {
  const auto cipher = hashed_key_cipher(secret);
  return cipher && cipher->set_iv(iv) && cipher->decrypt(data);
}

bool random_bytes(std::vector<std::uint8_t>& bytes, std::size_t count) {
  // The vector has the requested size even when the generator fails, so only the result tells
  // whether its contents are random.
  bytes.resize(count);
  return RAND_bytes_ex(nullptr, bytes.data(), bytes.size(), 0) == 1;
}

}  // namespace ulvo
