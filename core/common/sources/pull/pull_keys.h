// The two Diffie-Hellman exchanges of a pull. The first gives the key of the control messages, which keeps the
// password in the pull request from plain view; the second the secret that the content key is wrapped with.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol/messages/key_exchange.h"
#include "protocol/messages/pull.h"

namespace ulvo {

class openssl_dh_key_pair;

class pull_keys {
 public:
  explicit pull_keys(std::string source_id);
  ~pull_keys();

  key_exchange_msg begin_exchange();
  // The control key. It is empty when none was agreed.
  std::vector<std::uint8_t> finish_exchange(const key_exchange_reply& reply);
  void abandon_exchange();

  // A fresh public key for one pull request.
  std::vector<std::uint8_t> begin_pull();
  std::optional<std::vector<std::uint8_t>> finish_pull(const pull_source_2_reply& reply);

 private:
  const std::string source_id_;
  std::unique_ptr<openssl_dh_key_pair> exchange_pair_;
  std::unique_ptr<openssl_dh_key_pair> pull_pair_;
};

}  // namespace ulvo
