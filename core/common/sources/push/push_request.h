// A sender's request to push a stream, with the way by which it came.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "protocol/acceptor/acceptors_interface_handler.h"
#include "protocol/messages/peer_record.h"
#include "protocol/messages/push.h"
#include "sources/native/network_source.h"
#include "sources/source_description.h"

namespace ulvo {

// The listening socket that a request arrived on.
struct listening_socket {
  std::shared_ptr<UDPNetwork> network;
  local_binding local;
  std::uint32_t custom_mtu = 0;  // 0 for none.
  bool dtls = false;
};

struct push_request {
  acceptor_request datagram;
  listening_socket socket;
  push_source_msg message;
  source_description description;
  std::optional<peer_record> record;

  bool is_bonded() const {
    return message.header.id == message_id::V2_MSG_217 || message.header.id == message_id::V2_MSG_218;
  }
};

// Nothing unless it is a push of a kind that this receiver takes.
std::optional<push_request> read_push_request(const acceptor_request& datagram,
                                              const std::shared_ptr<UDPNetwork>& network);

}  // namespace ulvo
