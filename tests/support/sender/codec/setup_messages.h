// The messages that open a connection: key exchange, pull, change of stream and push.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/sender/fields.h"
#include "support/sender/sender_settings.h"

namespace ulvo::testing::sending {

octets key_exchange_reply(const octets& public_key, const octets& wrapped_key, const sender_version& version);

seen_pull read_pull(const seen_message& request);

struct pull_reply {
  std::uint32_t status = sender_status::ok;
  std::uint32_t error_code = 0;
  std::uint32_t ssrc = 0;
  bool described = false;
  bool multicast = false;
  bool change_supported = false;
  std::uint32_t latency_ms = 0;
  octets public_key{};
  seen_fec fec{};
  field_writer blocks{};
};

octets write_pull_reply(const seen_pull& pull, const pull_reply& reply, const sender_version& version);

field_writer redirect_block(const sender_address& target);
field_writer ladder_block(const std::vector<std::uint64_t>& bitrates);

struct push_request {
  std::uint32_t id = sender_message::push;
  std::string node_id{};
  std::string stream{};
  octets public_key{};
  seen_fec fec{};
  bool wide_sequences = false;
  field_writer description{};
};

octets write_push(const sender_push& push, const push_request& request, const sender_version& version);

seen_push_reply read_push_reply(const seen_message& reply);

}  // namespace ulvo::testing::sending
