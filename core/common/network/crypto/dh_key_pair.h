// Finite-field Diffie-Hellman key agreement in one of the built-in groups.
//
// The exchange is unauthenticated, and the groups that the protocol uses (256 and 1024 bits) are
// small: it keeps out a casual listener, not a determined one.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "network/crypto/dh_groups.h"
#include "network/crypto/openssl_support.h"

namespace ulvo {

class DH_Keys_interface {
 public:
  virtual ~DH_Keys_interface() = default;

  // The peer's key is a big-endian number of any length. Refuses one outside the group.
  [[nodiscard]] virtual bool calculate_shared_key(std::span<const std::uint8_t> peer_key) = 0;

  // Big-endian in as few bytes as it needs. Empty when no key could be made.
  [[nodiscard]] virtual const std::vector<std::uint8_t>& public_key() const = 0;

  // As long as the prime. Senders strip the secret's leading zero bytes and append them instead, so
  // we do too. All zero after a failed calculation.
  [[nodiscard]] virtual const std::vector<std::uint8_t>& shared_key() const = 0;
};

// A fresh key pair. It works on plain big numbers, because OpenSSL 3 refuses groups this small.
class openssl_dh_key_pair final : public DH_Keys_interface {
 public:
  explicit openssl_dh_key_pair(dh_group group);
  ~openssl_dh_key_pair() override;

  [[nodiscard]] bool calculate_shared_key(std::span<const std::uint8_t> peer_key) override;
  [[nodiscard]] const std::vector<std::uint8_t>& public_key() const override { return public_key_; }
  [[nodiscard]] const std::vector<std::uint8_t>& shared_key() const override { return shared_key_; }

 private:
  bool generate(const dh_group_parameters& group);
  [[nodiscard]] bool is_group_member(const BIGNUM& value) const;

  openssl_ptr<BIGNUM> prime_;
  openssl_ptr<BIGNUM> subgroup_order_;
  openssl_ptr<BIGNUM> private_key_;
  std::vector<std::uint8_t> public_key_;
  std::vector<std::uint8_t> shared_key_;
};

}  // namespace ulvo
