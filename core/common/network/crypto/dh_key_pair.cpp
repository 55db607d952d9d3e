/*
 * Makes a Diffie-Hellman key pair on construction and later turns a peer's public key into a
 * shared secret. The constructor has generate derive the subgroup order from the prime, draw a
 * private exponent and raise the generator to it. calculate_shared_key tests the peer's value with
 * is_group_member before raising it to that exponent. A failed construction shows as an empty
 * public key, and every later calculation then returns false.
 */
#include "network/crypto/dh_key_pair.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>

#include <string>
#include <utility>

#include "foundation/log/log.h"

namespace ulvo {
namespace {

using big_number = openssl_ptr<BIGNUM>;

big_number number_from_hex(std::string_view digits) {
  BIGNUM* number = nullptr;
  // BN_hex2bn needs a terminated string, which a view does not promise, hence the copy. It
  // allocates the number because the pointer starts null.
  BN_hex2bn(&number, std::string(digits).c_str());
  return big_number(number);
}

// Takes the same time whatever the exponent, which may be a private key. Null when memory runs out.
big_number modular_power(const BIGNUM& base, const BIGNUM& exponent, const BIGNUM& modulus) {
  big_number power(BN_new());
  const openssl_ptr<BN_CTX> scratch(BN_CTX_new());
  if (!power || !scratch ||
      BN_mod_exp_mont_consttime(power.get(), &base, &exponent, &modulus, scratch.get(), nullptr) != 1)
    return nullptr;
  return power;
}

// From 1 to limit - 1.
big_number random_exponent(const BIGNUM& limit) {
  big_number exponent(BN_new());
  if (!exponent) return nullptr;
  // A new BIGNUM is zero, so at least one draw is made; a drawn 0 is drawn again.
  while (BN_is_zero(exponent.get())) {
    if (BN_priv_rand_range(exponent.get(), &limit) != 1) return nullptr;
  }
  return exponent;
}

std::size_t byte_length(const BIGNUM& number) { return static_cast<std::size_t>(BN_num_bytes(&number)); }

}  // namespace

openssl_dh_key_pair::openssl_dh_key_pair(dh_group group) {
  ULVO_LOG_DEBUG(log_module::general) << "openssl_dh_key_pair::openssl_dh_key_pair";
  const auto index = static_cast<std::size_t>(group);
  if (index >= dh_groups.size()) return;

  ULVO_LOG_DEBUG(log_module::general) << "openssl_dh_key_pair::openssl_dh_key_pair generating keys...";
  if (!generate(dh_groups[index])) {
    const std::string error = take_openssl_error();
    ULVO_LOG_ERROR(log_module::general) << "openssl_dh_key_pair::openssl_dh_key_pair - failed to generate keys. "
                                        << error;
    return;
  }
  ULVO_LOG_DEBUG(log_module::general) << "openssl_dh_key_pair::openssl_dh_key_pair done generating keys";
  ULVO_LOG_DEBUG(log_module::general) << "openssl_dh_key_pair::openssl_dh_key_pair done";
}

openssl_dh_key_pair::~openssl_dh_key_pair() {
  ULVO_LOG_DEBUG(log_module::general) << "openssl_dh_key_pair::~openssl_dh_key_pair";
  // Freeing a vector does not clear its memory.
  if (!shared_key_.empty()) OPENSSL_cleanse(shared_key_.data(), shared_key_.size());
  ULVO_LOG_DEBUG(log_module::general) << "openssl_dh_key_pair::~openssl_dh_key_pair done";
}

bool openssl_dh_key_pair::generate(const dh_group_parameters& group) {
  prime_ = number_from_hex(group.prime_hex);
  subgroup_order_.reset(BN_new());
  const big_number generator(BN_new());
  if (!prime_ || !subgroup_order_ || !generator) return false;
  // For an odd prime the shift gives (p - 1) / 2: 23 becomes 11.
  if (BN_rshift1(subgroup_order_.get(), prime_.get()) != 1 || BN_set_word(generator.get(), group.generator) != 1)
    return false;

  big_number private_key = random_exponent(*subgroup_order_);
  const big_number public_value = private_key ? modular_power(*generator, *private_key, *prime_) : nullptr;
  if (!public_value) return false;

  // Set only once the public value exists, so a private key that is not null implies that prime_
  // and subgroup_order_ are set, as calculate_shared_key relies on.
  private_key_ = std::move(private_key);
  public_key_.resize(byte_length(*public_value));
  BN_bn2bin(public_value.get(), public_key_.data());
  return true;
}

// Any other value would force the secret into a set small enough to guess. The order is odd, so 0 and p - 1 fail the
// last test.
bool openssl_dh_key_pair::is_group_member(const BIGNUM& value) const {
  if (BN_is_one(&value) || BN_cmp(&value, prime_.get()) >= 0) return false;
  // With p = 23 and order 11, 2 passes because 2^11 = 2048 = 89 * 23 + 1, while 5 fails because
  // 5^11 leaves 22.
  const big_number power = modular_power(value, *subgroup_order_, *prime_);
  return power && BN_is_one(power.get());
}

bool openssl_dh_key_pair::calculate_shared_key(std::span<const std::uint8_t> peer_key) {
  if (!private_key_) return false;
  // Zeroed before the peer's key is examined, so a refused key does not leave an earlier call's
  // secret behind.
  shared_key_.assign(byte_length(*prime_), 0);

  const big_number peer(BN_bin2bn(peer_key.data(), static_cast<int>(peer_key.size()), nullptr));
  if (!peer) return false;
  if (!is_group_member(*peer)) {
    ULVO_LOG_DEBUG(log_module::general) << "openssl_dh_key_pair::calculate_shared_key - ERROR=invalid public key";
    return false;
  }
  const big_number secret = modular_power(*peer, *private_key_, *prime_);
  if (!secret) {
    const std::string error = take_openssl_error();
    ULVO_LOG_DEBUG(log_module::general) << "openssl_dh_key_pair::calculate_shared_key - ERROR=" << error;
    return false;
  }
  // Writes from the front without padding: with a 32-byte prime, a 31-byte secret fills bytes 0 to
  // 30 and byte 31 stays 0.
  BN_bn2bin(secret.get(), shared_key_.data());
  return true;
}

}  // namespace ulvo
