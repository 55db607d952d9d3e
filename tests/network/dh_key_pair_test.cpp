// The other side of each exchange is computed with Boost's arithmetic, which shares no code with OpenSSL's.
#include "network/crypto/dh_key_pair.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <boost/multiprecision/cpp_int.hpp>

#include "support/bytes.h"

namespace ulvo::testing {
namespace {

using number = boost::multiprecision::cpp_int;

// The enumerator's value is the index into the table, so both must keep the same order. An unknown
// group makes at() throw.
const dh_group_parameters& parameters_of(dh_group group) { return dh_groups.at(static_cast<std::size_t>(group)); }

// The first byte is the most significant, as in OpenSSL's BN_bin2bn.
number to_number(const byte_vector& bytes) {
  number value;
  import_bits(value, bytes.begin(), bytes.end(), 8);
  return value;
}

// Writes no leading zeros, so the result can be shorter than the prime.
byte_vector to_bytes(const number& value) {
  byte_vector bytes;
  export_bits(value, std::back_inserter(bytes), 8);
  return bytes;
}

number prime_of(dh_group group) { return to_number(from_hex(parameters_of(group).prime_hex)); }

TEST(DhGroups, AreSafePrimesWhoseGeneratorsSpanTheSubgroup) {
  const openssl_ptr<BN_CTX> scratch(BN_CTX_new());
  int bits = 2048;
  // The table must run from 2048 bits down to 256, each prime half as long as the one before.
  for (const dh_group_parameters& group : dh_groups) {
    SCOPED_TRACE(bits);
    const byte_vector digits = from_hex(group.prime_hex);
    const openssl_ptr<BIGNUM> p(BN_bin2bn(digits.data(), static_cast<int>(digits.size()), nullptr));
    const openssl_ptr<BIGNUM> q(BN_new());
    const openssl_ptr<BIGNUM> power(BN_new());
    // p is odd, so the shift gives q = (p - 1) / 2. With q prime, a generator other than 1 whose
    // q-th power is 1 has exactly the order q.
    BN_rshift1(q.get(), p.get());
    BN_mod_exp_mont_word(power.get(), group.generator, q.get(), p.get(), scratch.get(), nullptr);
    EXPECT_EQ(BN_num_bits(p.get()), bits);
    EXPECT_EQ(BN_check_prime(p.get(), scratch.get(), nullptr), 1);
    EXPECT_EQ(BN_check_prime(q.get(), scratch.get(), nullptr), 1);
    EXPECT_TRUE(BN_is_one(power.get()));
    bits /= 2;
  }
}

TEST(DhKeyPair, AgreesWithAnIndependentPeerInEveryGroup) {
  const number peer_private = 0xC0FFEE;
  for (const dh_group group : {dh_group::bits_2048, dh_group::bits_1024, dh_group::bits_512, dh_group::bits_256}) {
    const number p = prime_of(group);
    openssl_dh_key_pair pair(group);
    EXPECT_NE(pair.public_key(), openssl_dh_key_pair(group).public_key());

    byte_vector peer_public = to_bytes(powm(number(parameters_of(group).generator), peer_private, p));
    // A peer may send its key with leading zeros.
    peer_public.insert(peer_public.begin(), 0);
    ASSERT_TRUE(pair.calculate_shared_key(peer_public));

    byte_vector expected = to_bytes(powm(to_number(pair.public_key()), peer_private, p));
    // The shared key has the prime's length, with zeros at its end: a secret of 31 bytes in the
    // 256-bit group is followed by one zero.
    expected.resize(to_bytes(p).size());
    EXPECT_EQ(pair.shared_key(), expected);
  }
}

TEST(DhKeyPair, DropsLeadingZerosFromItsPublicKeyAndMovesTheSecretsToTheEnd) {
  constexpr std::size_t prime_bytes = 32;
  std::optional<openssl_dh_key_pair> pair;
  // About one key in 220 is short.
  for (int tries = 0; tries < 20'000 && (!pair || pair->public_key().size() == prime_bytes); ++tries)
    pair.emplace(dh_group::bits_256);
  // At one short key in 220, the chance that 20,000 tries find none is about e to the power of
  // -91.
  ASSERT_LT(pair->public_key().size(), prime_bytes);

  // Against a peer whose private key is 1, the secret is our own public key.
  ASSERT_TRUE(pair->calculate_shared_key(to_bytes(parameters_of(dh_group::bits_256).generator)));
  byte_vector expected = pair->public_key();
  expected.resize(prime_bytes);
  EXPECT_NE(expected.front(), 0);
  EXPECT_EQ(pair->shared_key(), expected);
}

TEST(DhKeyPair, RefusesValuesOutsideTheSubgroup) {
  const number p = prime_of(dh_group::bits_256);
  const number square = 4;
  openssl_dh_key_pair pair(dh_group::bits_256);
  // p is 3 modulo 4, so -1 is no square, and neither is p - 4. p + 4 equals the valid 4 modulo p
  // but is out of range.
  for (const number& value : std::vector<number>{0, 1, p - 1, p, p + square, p - square}) {
    // A successful exchange first leaves a real secret, so the zeros below show that a refusal
    // wipes it.
    ASSERT_TRUE(pair.calculate_shared_key(to_bytes(square)));
    EXPECT_FALSE(pair.calculate_shared_key(to_bytes(value))) << value;
    EXPECT_EQ(pair.shared_key(), byte_vector(32));
  }
  EXPECT_FALSE(pair.calculate_shared_key({}));
}

TEST(DhKeyPair, HasNoKeyInAnUnknownGroup) {
  openssl_dh_key_pair pair(dh_group{4});
  EXPECT_TRUE(pair.public_key().empty());
  // The byte 4 is a valid public key in the 256-bit group, so the refusal comes from the group.
  EXPECT_FALSE(pair.calculate_shared_key(byte_vector{4}));
}

}  // namespace
}  // namespace ulvo::testing
