/*
 * Makes keys and applies a cipher's key stream to bytes in place. A stream_cipher loads its key
 * once, and each apply() sets a fresh IV, which starts the stream again from its beginning.
 * Applying the same key and IV twice therefore restores the input. Keys have to be exactly as long
 * as the cipher demands, or setting up throws.
 */
#include "support/sender/crypto/stream_cipher.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>

namespace ulvo::testing::sending {
namespace {

const EVP_CIPHER* algorithm(sender_cipher cipher) {
  switch (cipher) {
    case sender_cipher::aes128: return EVP_aes_128_ctr();
    case sender_cipher::aes192: return EVP_aes_192_ctr();
    case sender_cipher::aes256: return EVP_aes_256_ctr();
    case sender_cipher::chacha20: return EVP_chacha20();
    case sender_cipher::none: break;
  }
  // The null cipher has a key of 0 bytes and leaves the data as it is, so callers need no special
  // case for none.
  return EVP_enc_null();
}

std::size_t key_size(sender_cipher cipher) {
  return static_cast<std::size_t>(EVP_CIPHER_get_key_length(algorithm(cipher)));
}

}  // namespace

cipher_key random_key(sender_cipher cipher) { return {cipher, random_octets(key_size(cipher))}; }

cipher_key parse_key(sender_cipher cipher, const std::string& hex) {
  cipher_key key{cipher, octets(key_size(cipher))};
  // AES-128 needs 16 bytes, hence 32 digits. Without the length test a shorter text would convert
  // too and leave zeros at the key's end.
  require(hex.size() == 2 * key.bytes.size() &&
              OPENSSL_hexstr2buf_ex(key.bytes.data(), key.bytes.size(), nullptr, hex.c_str(), '\0') == 1,
          "use this key with this cipher");
  return key;
}

octets random_octets(std::size_t count) {
  octets bytes(count);
  require(RAND_bytes(bytes.data(), static_cast<int>(count)) == 1, "get random bytes");
  return bytes;
}

octets sha256(octet_view bytes) {
  octets digest(SHA256_DIGEST_LENGTH);
  require(SHA256(bytes.data(), bytes.size(), digest.data()) != nullptr, "make a digest");
  return digest;
}

stream_cipher::stream_cipher(const cipher_key& key) : context_(EVP_CIPHER_CTX_new()) {
  // Sets algorithm and key but no IV; apply() passes null for the first two to keep them.
  require(context_ && key.bytes.size() == key_size(key.cipher) &&
              EVP_EncryptInit_ex(context_.get(), algorithm(key.cipher), nullptr, key.bytes.data(), nullptr) == 1,
          "set up the cipher");
}

void stream_cipher::apply(octet_view iv, std::span<std::uint8_t> bytes) {
  // Returns before the IV's length is checked.
  if (bytes.empty()) return;
  int written = 0;
  require(
      iv.size() == iv_size && EVP_EncryptInit_ex(context_.get(), nullptr, nullptr, nullptr, iv.data()) == 1 &&
          EVP_EncryptUpdate(context_.get(), bytes.data(), &written, bytes.data(), static_cast<int>(bytes.size())) == 1,
      "encrypt");
}

void stream_cipher::apply(std::uint64_t counter, std::span<std::uint8_t> bytes) {
  std::array<std::uint8_t, iv_size> iv{};
  for (std::size_t i = 0; i < counter_size; ++i) {
    // Lowest byte first: counter 0x0102 gives 02 01 00 00 00 00 00 00, twice. Bits from 40 upwards
    // are not used.
    iv[i] = iv[i + iv_size / 2] = static_cast<std::uint8_t>(counter >> (8 * i));
  }
  apply(iv, bytes);
}

// The key is taken by value, so the caller's copy stays unchanged. A secret that is not 32 bytes
// long throws.
octets wrap_key(octets key, const octets& secret, octet_view iv) {
  stream_cipher({sender_cipher::aes256, secret}).apply(iv, key);
  return key;
}

}  // namespace ulvo::testing::sending
