/*
 * Applies a keystream to payloads through one EVP context per object. set_key loads the key
 * schedule into the context, while set_iv only stores the IV; both must have succeeded before data
 * can be processed. encrypt, decrypt and decrypt_to all end in apply_keystream, which rewinds the
 * context to the stored IV on every call. The low-level pair does the same and then writes the
 * advanced counter back to the stored IV.
 */
#include "network/crypto/openssl_aes_encryption.h"

#include <openssl/evp.h>

#include <algorithm>
#include <utility>

#include "foundation/log/log.h"

namespace ulvo {
namespace {

constexpr const char* log_prefix = "openssl_aes_encryption::";

const EVP_CIPHER* algorithm_of(cipher_type type) {
  switch (type) {
    case cipher_type::aes128: return EVP_aes_128_ctr();
    case cipher_type::aes192: return EVP_aes_192_ctr();
    case cipher_type::aes256: return EVP_aes_256_ctr();
    case cipher_type::chacha20: return EVP_chacha20();
  }
  return nullptr;
}

// The result is false in every case, so that a caller can log and fail in one return statement.
bool report_openssl_failure(const char* operation, const char* what) {
  const std::string error = take_openssl_error();
  ULVO_LOG_ERROR(log_module::general) << log_prefix << operation << what << error;
  return false;
}

}  // namespace

openssl_aes_encryption::openssl_aes_encryption(cipher_type type) : type_(type), context_(EVP_CIPHER_CTX_new()) {}

bool openssl_aes_encryption::set_key(std::span<const std::uint8_t> key) {
  // An unknown type yields an empty optional, which equals no size, so it is refused here before
  // algorithm_of could hand OpenSSL a null cipher.
  if (key_length_for_type(type_) != key.size()) return false;
  // A keystream is its own inverse, so the context encrypts in both directions.
  key_set_ = context_ && EVP_EncryptInit_ex(context_.get(), algorithm_of(type_), nullptr, key.data(), nullptr) == 1;
  return key_set_ || report_openssl_failure("set_key", " - failed to setup context. ");
}

bool openssl_aes_encryption::set_iv(std::span<const std::uint8_t> iv) {
  if (iv.size() != cipher_iv_bytes) return false;
  std::ranges::copy(iv, iv_.emplace().begin());
  return true;
}

bool openssl_aes_encryption::encrypt(std::span<std::uint8_t> data) {
  // Empty data succeeds even with no key or IV set, as nothing has to be transformed.
  return data.empty() || apply_keystream(data, data, "encrypt_evp", " - ");
}

bool openssl_aes_encryption::decrypt(std::span<std::uint8_t> data) {
  return data.empty() || apply_keystream(data, data, "decrypt_evp", " update failed - ");
}

bool openssl_aes_encryption::decrypt_to(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
  if (in.size() != out.size()) return false;
  return in.empty() || apply_keystream(in, out, "decrypt_evp", " update failed - ");
}

bool openssl_aes_encryption::encrypt_low_level(std::span<std::uint8_t> data) {
  return apply_keystream_and_advance(data, "encrypt_low_level");
}

bool openssl_aes_encryption::decrypt_low_level(std::span<std::uint8_t> data) {
  return apply_keystream_and_advance(data, "decrypt_low_level");
}

bool openssl_aes_encryption::apply_keystream(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                                             const char* operation, const char* update_failure) {
  if (!key_set_ || !iv_) {
    ULVO_LOG_ERROR(log_module::general) << log_prefix << operation << " - key or IV were not set";
    return false;
  }
  // EVP takes the length as an int, so a larger span is refused before the cast below could change
  // its value.
  if (!std::in_range<int>(in.size())) return false;
  // The null cipher and key keep what set_key loaded; only the IV is replaced and the keystream
  // position goes back to its start.
  if (EVP_EncryptInit_ex(context_.get(), nullptr, nullptr, nullptr, iv_->data()) != 1) {
    return report_openssl_failure(operation, " - failed to setup context. ");
  }
  // A stream cipher holds nothing back, so there is no final step.
  int written = 0;
  if (EVP_EncryptUpdate(context_.get(), out.data(), &written, in.data(), static_cast<int>(in.size())) != 1) {
    return report_openssl_failure(operation, update_failure);
  }
  return true;
}

bool openssl_aes_encryption::apply_keystream_and_advance(std::span<std::uint8_t> data, const char* operation) {
  // ChaCha20 is refused before the data is touched.
  if (type_ == cipher_type::chacha20 || !apply_keystream(data, data, operation, " - ")) return false;
  // The counter counts whole blocks: 20 bytes touch two 16-byte blocks, so the IV moves on by 2
  // and the next call starts at a fresh block, without using the 12 keystream bytes left over.
  return EVP_CIPHER_CTX_get_updated_iv(context_.get(), iv_->data(), iv_->size()) == 1;
}

}  // namespace ulvo
