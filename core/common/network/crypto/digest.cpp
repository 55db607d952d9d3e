/*
 * Computes SHA digests step by step and HMAC-SHA-256 in one call, both through OpenSSL. A digest
 * object keeps its whole state in context_: a failed step empties it, later updates then do
 * nothing, and write returns false. The text variants of the HMAC convert their arguments and
 * share the byte version.
 */
#include "network/crypto/digest.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <utility>

#include "network/crypto/hex.h"

namespace ulvo {
namespace {

const EVP_MD* algorithm_of(sha_type type) {
  switch (type) {
    case sha_type::sha1: return EVP_sha1();
    case sha_type::sha224: return EVP_sha224();
    case sha_type::sha256: return EVP_sha256();
    case sha_type::sha384: return EVP_sha384();
    case sha_type::sha512: return EVP_sha512();
  }
  // Reached when the value is none of the enumerators, as a cast from an integer can give.
  return nullptr;
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::size_t sha_digest_length(sha_type type) {
  const EVP_MD* algorithm = algorithm_of(type);
  return algorithm ? static_cast<std::size_t>(EVP_MD_get_size(algorithm)) : 0;
}

openssl_sha_digest::openssl_sha_digest(sha_type type) : type_(type), context_(EVP_MD_CTX_new()) {
  const EVP_MD* algorithm = algorithm_of(type);
  if (!algorithm || !context_ || EVP_DigestInit_ex(context_.get(), algorithm, nullptr) != 1) context_.reset();
}

openssl_sha_digest& openssl_sha_digest::update(std::span<const std::uint8_t> data) {
  if (context_ && EVP_DigestUpdate(context_.get(), data.data(), data.size()) != 1) context_.reset();
  return *this;
}

bool openssl_sha_digest::write(std::span<std::uint8_t> out) {
  // A buffer that is too small is refused before the context is given up, so write can be called
  // again with a larger one. EVP_DigestFinal_ex is not told the buffer's size.
  if (!context_ || out.size() < size()) return false;
  // Moving the context out frees it on return, whether or not the last step succeeds, and makes a
  // second write fail.
  const auto finished = std::move(context_);
  return EVP_DigestFinal_ex(finished.get(), out.data(), nullptr) == 1;
}

std::vector<std::uint8_t> hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message) {
  // To OpenSSL a null key is a missing one, not an empty one.
  const void* key_data = key.empty() ? static_cast<const void*>("") : key.data();
  std::vector<std::uint8_t> code(sha256_digest_bytes);
  if (!HMAC(EVP_sha256(), key_data, static_cast<int>(key.size()), message.data(), message.size(), code.data(), nullptr))
    return {};
  return code;
}

std::string hmac_sha256_bytes(std::string_view key, std::string_view message) {
  const std::vector<std::uint8_t> code = hmac_sha256(bytes_of(key), bytes_of(message));
  // The string holds raw bytes and may contain zeros, so its length must come from size().
  return {code.begin(), code.end()};
}

std::string hmac_sha256_hex(std::string_view key_hex, std::string_view message_hex) {
  std::vector<std::uint8_t> key;
  std::vector<std::uint8_t> message;
  if (!parse_hex(key_hex, key) || !parse_hex(message_hex, message)) return {};
  return bytes_to_hex(hmac_sha256(key, message));
}

}  // namespace ulvo
