// Diffie-Hellman on plain big numbers, since OpenSSL's own refuses groups this small.
#pragma once

#include <openssl/bn.h>

#include <optional>

#include "support/sender/crypto/openssl_handle.h"
#include "support/sender/octets.h"

namespace ulvo::testing::sending {

/// The values are the places in the table of groups.
enum class key_group { control = 1, content = 3 };

class key_agreement {
 public:
  explicit key_agreement(key_group group);

  octets public_key() const;

  /// As long as the prime: leading zeros move to the end. Empty for an unusable key.
  std::optional<octets> secret(const octets& peer_key) const;

  /// Changes the own key until the secret's first byte is zero, which otherwise happens only once
  /// in about 256 agreements.
  void force_leading_zero(const octets& peer_key);

 private:
  using number = openssl_handle<BIGNUM, BN_free>;

  number parse_peer_key(const octets& peer_key) const;
  number raised(const BIGNUM* base) const;

  openssl_handle<BN_CTX, BN_CTX_free> scratch_;
  number prime_;
  number generator_;
  number private_key_;
};

}  // namespace ulvo::testing::sending
