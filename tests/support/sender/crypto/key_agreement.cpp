/*
 * Does a Diffie-Hellman exchange with a prime and generator from dh_groups. The constructor draws
 * the private exponent, and public_key() and secret() both use raised() to compute base^private
 * mod prime. A peer's key first has to pass parse_peer_key. Since force_leading_zero changes the
 * private exponent, call it before public_key(): a public key taken earlier no longer fits the
 * secret.
 */
#include "support/sender/crypto/key_agreement.h"

#include <string>

#include "network/crypto/dh_groups.h"

namespace ulvo::testing::sending {
namespace {

std::size_t size_of(const BIGNUM* value) { return static_cast<std::size_t>(BN_num_bytes(value)); }

octets big_endian(const BIGNUM* value) {
  octets bytes(size_of(value));
  BN_bn2bin(value, bytes.data());
  return bytes;
}

}  // namespace

key_agreement::key_agreement(key_group group) : scratch_(BN_CTX_new()), generator_(BN_new()), private_key_(BN_new()) {
  const auto& parameters = dh_groups.at(static_cast<std::size_t>(group));
  BIGNUM* prime = nullptr;
  BN_hex2bn(&prime, std::string(parameters.prime_hex).c_str());
  prime_.reset(prime);
  // The checks run from left to right, so the prime is known to exist before its bits are counted.
  // The exponent has its top bit set and is two bits shorter than the prime, so it is neither zero
  // nor too large.
  require(scratch_ && prime_ && generator_ && private_key_ &&
              BN_set_word(generator_.get(), parameters.generator) == 1 &&
              BN_rand(private_key_.get(), BN_num_bits(prime) - 2, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY) == 1,
          "make a key pair");
}

octets key_agreement::public_key() const { return big_endian(raised(generator_.get()).get()); }

std::optional<octets> key_agreement::secret(const octets& peer_key) const {
  const number peer = parse_peer_key(peer_key);
  if (!peer) return std::nullopt;
  octets bytes = big_endian(raised(peer.get()).get());
  // big_endian drops leading zeros: with a 128-byte prime, a 127-byte result gets one zero byte
  // appended.
  bytes.resize(size_of(prime_.get()));
  return bytes;
}

void key_agreement::force_leading_zero(const octets& peer_key) {
  const number peer = parse_peer_key(peer_key);
  if (!peer) return;
  const number shared = raised(peer.get());
  while (size_of(shared.get()) == size_of(prime_.get())) {
    // Adding 1 to the exponent multiplies the secret by the peer's key once more, so each step
    // costs one multiplication instead of a full exponentiation. Both must change together.
    require(BN_add_word(private_key_.get(), 1) == 1 &&
                BN_mod_mul(shared.get(), shared.get(), peer.get(), prime_.get(), scratch_.get()) == 1,
            "step the key");
  }
}

key_agreement::number key_agreement::parse_peer_key(const octets& peer_key) const {
  number peer(BN_bin2bn(peer_key.data(), static_cast<int>(peer_key.size()), nullptr));
  const number last(BN_dup(prime_.get()));
  require(peer && last && BN_sub_word(last.get(), 1) == 1, "read a key");
  // Accepts 2 to prime - 2, so 2 to 21 for a prime of 23. The values 0, 1 and prime - 1 would
  // leave at most two possible secrets, whatever the private key.
  if (BN_cmp(peer.get(), BN_value_one()) <= 0 || BN_cmp(peer.get(), last.get()) >= 0) return nullptr;
  return peer;
}

key_agreement::number key_agreement::raised(const BIGNUM* base) const {
  number result(BN_new());
  require(result && BN_mod_exp(result.get(), base, private_key_.get(), prime_.get(), scratch_.get()) == 1,
          "agree a key");
  return result;
}

}  // namespace ulvo::testing::sending
