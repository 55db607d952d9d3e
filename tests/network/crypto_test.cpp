/*
 * Checks ciphers, key wrapping, random bytes, digests, HMAC and hex helpers against known answers
 * and against input they have to refuse. The vectors at the top feed several tests: the cipher
 * test runs them through `encryption`, the low-level test picks blocks out of aes128, and the key
 * wrapping test takes their ciphertext for a wrapped key. Encryption works in place, so a test
 * compares one and the same vector before and after a call, and stops at once where a later line
 * builds on a call that failed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "network/crypto/digest.h"
#include "network/crypto/encryption.h"
#include "network/crypto/hex.h"
#include "network/crypto/openssl_aes_encryption.h"
#include "support/bytes.h"

namespace ulvo::testing {
namespace {

// All hex text but `type`, the name that encryption::create looks up. `plain` and `encrypted`
// decode to the same length, since no padding is added.
struct cipher_vector {
  const char* type;
  const char* key;
  const char* iv;
  const char* plain;
  const char* encrypted;
};

constexpr const char* nist_iv = "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";
// Two whole blocks of 16 bytes and 4 bytes of a third, 36 in all; the spaces mark the borders
// between blocks.
constexpr const char* nist_plain = "6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51 30c81c46";

// NIST SP 800-38A, F.5.1, F.5.3 and F.5.5, and RFC 8439, section 2.4.2, each cut inside a block.
constexpr cipher_vector aes128{"aes128", "2b7e151628aed2a6abf7158809cf4f3c", nist_iv, nist_plain,
                               "874d6191b620e3261bef6864990db6ce 9806f66b7970fdff8617187bb9fffdff 5ae4df3e"};
// This key is in upper case, unlike its neighbours, so encryption::create meets both kinds of hex
// digits.
constexpr cipher_vector aes192{"aes192", "8E73B0F7DA0E6452C810F32B809079E562F8EAD2522C6B7B", nist_iv, nist_plain,
                               "1abc932417521ca24f2b0459fe7e6e0b 090339ec0aa6faefd5ccc2c6f4ce8e94 1e36b26b"};
constexpr cipher_vector aes256{"aes256", "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", nist_iv,
                               nist_plain,
                               "601ec313775789a5b7a7f504bbf3d228 f443e3ca4d62b59aca84e990cacaf5c5 2b0930da"};
// OpenSSL's ChaCha20 takes a 16-byte IV: the block counter in the first four bytes, low byte first
// and here 1, then the 12-byte nonce.
constexpr cipher_vector chacha20{"chacha20", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
                                 "01000000000000000000004a00000000", "4c616469657320616e642047656e746c 656d656e",
                                 "6e2e359a2568f98041ba0728dd0d6981 e97e7aec"};

// Both directions apply the same key stream. Decrypting after encrypting on one object therefore
// gives the plain text back only if each call starts at the IV again; a cipher that carried on
// would apply later bytes of the stream.
TEST(Encryption, MatchesPublishedVectorsAndRestartsAtTheIvOnEveryCall) {
  for (const cipher_vector& vector : {aes128, aes192, aes256, chacha20}) {
    SCOPED_TRACE(vector.type);
    const auto cipher = encryption::create(vector.type, vector.key);
    ASSERT_TRUE(cipher && cipher->set_iv(from_hex(vector.iv)));

    byte_vector data = from_hex(vector.plain);
    ASSERT_TRUE(cipher->encrypt(data));
    EXPECT_EQ(data, from_hex(vector.encrypted));

    byte_vector copy(data.size());
    ASSERT_TRUE(cipher->decrypt_to(data, copy));
    EXPECT_EQ(copy, from_hex(vector.plain));
    EXPECT_EQ(data, from_hex(vector.encrypted));
    // Too little room is a failure and not a shortened result.
    EXPECT_FALSE(cipher->decrypt_to(data, std::span(copy).first(3)));

    // Twenty bytes fit none of these ciphers as a key, and the IV has to be 16. A refused value
    // must leave the earlier key and IV in force, which the decryption below shows.
    EXPECT_FALSE(cipher->set_key(byte_vector(20)));
    EXPECT_FALSE(cipher->set_iv(byte_vector(12)));
    ASSERT_TRUE(cipher->decrypt(data));
    EXPECT_EQ(data, from_hex(vector.plain));
  }
}

TEST(Encryption, ReportsFailureWithoutKeyOrIv) {
  byte_vector data = bytes_of("must not pass for encrypted");
  // Here there is a key but no IV; below it is the other way round.
  EXPECT_FALSE(encryption::create(aes128.type, aes128.key)->encrypt(data));

  openssl_aes_encryption keyless(cipher_type::aes128);
  ASSERT_TRUE(keyless.set_iv(from_hex(nist_iv)));
  EXPECT_FALSE(keyless.decrypt(data));
  byte_vector copy(data.size());
  EXPECT_FALSE(keyless.decrypt_to(data, copy));
  // With nothing to decrypt, the missing key does not matter.
  EXPECT_TRUE(keyless.decrypt({}));
}

TEST(Encryption, RefusesUnfitNamesAndKeys) {
  // The key fits, so only the upper-case name can be the reason for the refusal.
  EXPECT_FALSE(encryption::create("AES128", aes128.key));
  // aes128 needs 32 hex digits. In turn: none, one too few, enough for 17 bytes, and the right
  // number with a last character that is no digit.
  for (const std::string& key :
       {std::string(), std::string(31, 'a'), std::string(34, 'a'), std::string(31, 'a') + 'g'}) {
    EXPECT_FALSE(encryption::create("aes128", key)) << key;
  }
  EXPECT_FALSE(make_aes_encryption(byte_vector(20)));
  EXPECT_FALSE(openssl_aes_encryption(cipher_type{7}).set_key(byte_vector(32)));
}

TEST(Encryption, LowLevelCallsContinueAfterTheLastBlockTouched) {
  openssl_aes_encryption cipher(cipher_type::aes128);
  ASSERT_TRUE(cipher.set_key(from_hex(aes128.key)) && cipher.set_iv(from_hex(nist_iv)));
  // These 20 bytes use all of block 1 and 4 bytes of block 2. The other 12 bytes of that block's
  // key stream are skipped, so the next call begins at block 3, even in the other direction.
  byte_vector first = from_hex("6bc1bee22e409f96e93d7e117393172a ae2d8a57");
  byte_vector third_block = from_hex("5ae4df3e");
  ASSERT_TRUE(cipher.encrypt_low_level(first) && cipher.decrypt_low_level(third_block));
  EXPECT_EQ(first, from_hex("874d6191b620e3261bef6864990db6ce 9806f66b"));
  EXPECT_EQ(third_block, from_hex("30c81c46"));
}

TEST(KeyWrapping, UsesTheSharedKeyAsAnAesKeyOfItsSize) {
  const byte_vector iv = from_hex(nist_iv);
  for (const cipher_vector& vector : {aes128, aes192, aes256}) {
    byte_vector key = from_hex(vector.encrypted);
    // The wrapped data is 36 bytes, no key size at all: only the length of the shared key selects
    // the cipher.
    ASSERT_TRUE(encryption::decrypt_key(key, iv, from_hex(vector.key)));
    EXPECT_EQ(key, from_hex(vector.plain));
    ASSERT_TRUE(encryption::encrypt_key(key, iv, from_hex(vector.key)));
    EXPECT_EQ(key, from_hex(vector.encrypted));
  }
  byte_vector key(16);
  EXPECT_FALSE(encryption::decrypt_key(key, iv, byte_vector(20)));
  EXPECT_FALSE(encryption::decrypt_key(key, byte_vector(15), byte_vector(32)));
}

TEST(KeyWrapping, HashesASecretIntoAnAes256Key) {
  // openssl enc -aes-256-ctr -K <SHA-256 of "abc"> -iv <zeros>
  const byte_vector wrapped = from_hex("366372d6c8165698b837383e94338955");
  const byte_vector zero_iv(cipher_iv_bytes);
  byte_vector key = wrapped;
  // Three bytes would be refused as a shared key by decrypt_key; their SHA-256 hash always has the
  // 32 bytes of an AES-256 key.
  ASSERT_TRUE(decrypt_with_hashed_key(key, zero_iv, bytes_of("abc")));
  EXPECT_EQ(key, bytes_of("a sixteen-b. key"));
  ASSERT_TRUE(encrypt_with_hashed_key(key, zero_iv, bytes_of("abc")));
  EXPECT_EQ(key, wrapped);
  EXPECT_FALSE(decrypt_with_hashed_key(key, {}, bytes_of("abc")));
}

TEST(RandomBytes, DifferEveryTime) {
  byte_vector first;
  byte_vector second;
  ASSERT_TRUE(random_bytes(first, 32) && random_bytes(second, 32));
  EXPECT_EQ(first.size(), 32U);
  EXPECT_NE(first, second);
}

TEST(Digest, MatchesTheFips180Examples) {
  const std::pair<sha_type, const char*> digests_of_abc[] = {
      {sha_type::sha1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {sha_type::sha224, "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
      {sha_type::sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {sha_type::sha384,
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
      {sha_type::sha512,
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
       "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
  };
  for (const auto& [type, expected] : digests_of_abc) {
    openssl_sha_digest digest(type);
    // Fed in two parts, "abc" must give the same digest as in one.
    digest.update(bytes_of("a")).update(bytes_of("bc"));
    byte_vector out(digest.size());
    // One byte too few is refused, and the refusal must not use up the digest, since the next
    // write still has to succeed.
    EXPECT_FALSE(digest.write(std::span(out).subspan(1)));
    ASSERT_TRUE(digest.write(out));
    EXPECT_EQ(out, from_hex(expected));
  }
  byte_vector out(64);
  // 64 bytes have room for the longest digest above, so the type alone causes the failure.
  EXPECT_FALSE(openssl_sha_digest(sha_type{7}).update(out).write(out));
}

TEST(Hmac, MatchesRfc4231) {
  EXPECT_EQ(hmac_sha256(byte_vector(20, 0x0b), bytes_of("Hi There")),
            from_hex("b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"));
  const std::string second_case = "5BDCC146BF60754E6A042426089575C75A003F089D2739839DEC58B964EC3843";
  // This variant takes and returns raw bytes in strings. The next takes hex, where 4a656665 spells
  // "Jefe", and answers in upper case.
  EXPECT_EQ(hmac_sha256_bytes("Jefe", "what do ya want for nothing?"), hex_to_bytes(second_case));
  EXPECT_EQ(hmac_sha256_hex("4a656665", text_to_hex("what do ya want for nothing?")), second_case);
  EXPECT_EQ(hmac_sha256_hex("", ""), "B613679A0814D9EC772F95D778C35FC5FF1697C493715653C6C712144292C5AD");
  // Seven digits make no whole number of bytes, and the answer is then empty.
  EXPECT_EQ(hmac_sha256_hex("4a65666", "00"), "");
}

TEST(Hex, StopsAtWhatDoesNotDecode) {
  byte_vector bytes{7};
  // An odd length is noticed before the output is touched, so the 7 stays.
  EXPECT_FALSE(parse_hex("abc", bytes));
  EXPECT_THAT(bytes, ::testing::ElementsAre(7));
  // Six digits make room for three bytes. Decoding stops at the g, which leaves AB and two zeros;
  // the valid ff behind it is not read. hex_to_bytes returns nothing at all in this case.
  EXPECT_FALSE(parse_hex("aBg0ff", bytes));
  EXPECT_THAT(bytes, ::testing::ElementsAre(0xAB, 0, 0));
  EXPECT_EQ(hex_to_bytes("abg0ff"), "");
  EXPECT_TRUE(is_hex_text("09afAF"));
  EXPECT_FALSE(is_hex_text("0x"));
}

}  // namespace
}  // namespace ulvo::testing
