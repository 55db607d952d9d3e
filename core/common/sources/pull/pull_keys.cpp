/*
 * Holds the key pairs of the two exchanges between the sending of a public key and the arrival of
 * the reply. Each begin method makes a new pair and returns its public half; the matching finish
 * method uses the pair up, so a second reply finds none.
 */
#include "sources/pull/pull_keys.h"

#include <array>

#include "foundation/log/log.h"
#include "network/crypto/dh_key_pair.h"
#include "network/crypto/encryption.h"

namespace ulvo {

pull_keys::pull_keys(std::string source_id) : source_id_(std::move(source_id)) {}

// Defined here because the header only declares openssl_dh_key_pair, and unique_ptr needs the
// complete type to delete it.
pull_keys::~pull_keys() = default;

key_exchange_msg pull_keys::begin_exchange() {
  exchange_pair_ = std::make_unique<openssl_dh_key_pair>(dh_group::bits_1024);
  return {.public_key = exchange_pair_->public_key()};
}

std::vector<std::uint8_t> pull_keys::finish_exchange(const key_exchange_reply& reply) {
  // Moved out first, so the pair is gone on every path, failures included.
  const auto pair = std::move(exchange_pair_);
  if (!pair || reply.public_key.empty()) return {};
  if (!pair->calculate_shared_key(reply.public_key)) {
    ULVO_LOG_ERROR(log_module::general)
        << "pull_source_2::on_orva_reply - failed to calculate session key (V2_KEY_EXCHANGE); id = " << source_id_;
    return {};
  }

  constexpr std::array<std::uint8_t, cipher_iv_bytes> zero_iv{};
  std::vector<std::uint8_t> key = reply.wrapped_key;
  if (decrypt_with_hashed_key(key, zero_iv, pair->shared_key())) return key;
  ULVO_LOG_ERROR(log_module::general) << "pull_source_2::on_orva_reply - (V2_KEY_EXCHANGE) id = " << source_id_
                                      << " Failed to decrypt key. session key: "
                                      << (pair->shared_key().empty() ? "none" : "present");
  return {};
}

void pull_keys::abandon_exchange() { exchange_pair_.reset(); }

std::vector<std::uint8_t> pull_keys::begin_pull() {
  pull_pair_ = std::make_unique<openssl_dh_key_pair>(dh_group::bits_256);
  return pull_pair_->public_key();
}

std::optional<std::vector<std::uint8_t>> pull_keys::finish_pull(const pull_source_2_reply& reply) {
  const auto pair = std::move(pull_pair_);
  // No value, unlike an empty key, tells the caller to leave its session key as it is.
  if (!pair || reply.public_key.empty()) return std::nullopt;
  if (pair->calculate_shared_key(reply.public_key)) return pair->shared_key();
  ULVO_LOG_ERROR(log_module::general)
      << "pull_source_2::on_orva_reply - failed to calculate session key. V2_PULL_SOURCE_2 id = " << source_id_
      << " ssrc=" << reply.ssrc;
  return std::nullopt;
}

}  // namespace ulvo
