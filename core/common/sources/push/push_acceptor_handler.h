// The interface through which the push acceptor asks its owner about a pushing peer, and hands over its source.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/status/data_error.h"
#include "platform/asio.h"
#include "protocol/messages/peer_record.h"
#include "protocol/messages/push.h"

namespace ulvo {

class network_source;
struct push_accept_record;

// Valid during the call that it is handed to.
struct push_offer {
  std::string local_interface;
  std::uint16_t local_port = 0;
  asio::ip::udp::endpoint sender;
  const push_source_msg& request;
  std::uint32_t max_bitrate = 0;
  std::optional<peer_record> record;
  std::string brand;
  bool dtls = false;  // Of the listening network.
};

class push_acceptor_handler {
 public:
  virtual ~push_acceptor_handler() = default;

  // data_error::none accepts the peer, on the terms left in `terms`; any other code refuses it.
  virtual data_error on_push_can_accept(const push_offer& offer, push_accept_record& terms) = 0;
  // The source is running. After false the acceptor stops it and refuses the peer.
  virtual bool on_push_accepted(std::shared_ptr<network_source> source) = 0;
};

}  // namespace ulvo
