// The channel to a peer that sends the stream directly, on the network of the connection to the server. It takes every
// datagram that does not come from the server, and follows the peer when its address changes.
//
// The channel and the network keep each other alive until the channel is stopped.
#pragma once

#include <memory>

#include "protocol/channel/network_channel.h"

namespace ulvo {

class P2PSendRecv final : public network_channel {
 public:
  P2PSendRecv(asio::io_context& io, std::shared_ptr<UDPNetwork> network, const udp_endpoint& peer,
              bool lock_receive = false);

  // Also lets the socket send to broadcast addresses, and fails if it cannot.
  bool start(std::weak_ptr<sendrecv_handler> handler) override;
  bool stop() override;

  bool handleReceive(const received_datagram& datagram) override;

 private:
  bool allow_broadcast();

  const std::shared_ptr<UDPNetwork> owned_network_;
};

}  // namespace ulvo
