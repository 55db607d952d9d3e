// What the two transports share: a request/reply channel that talks to one endpoint through a UDPNetwork.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "network/udp/network_handler.h"
#include "network/udp/shared_slot.h"
#include "network/udp/udp_socket.h"
#include "protocol/channel/sendrecv_logic.h"

namespace ulvo {

class UDPNetwork;

class network_channel : public sendrecv_logic, public UDPNetworkHandler {
 public:
  udp_endpoint endpoint() const { return *endpoint_.load(); }
  // An IPv4-mapped address is given as IPv4.
  asio::ip::address peer_address() const;
  // Where later packets go, repetitions included.
  virtual void set_endpoint(const udp_endpoint& peer);

  // Like the sends, these give 0, nothing or false once the network has gone.
  std::uint16_t local_port() const;
  std::optional<udp_socket::native_handle_type> native_socket() const;
  bool is_external() const;

 protected:
  struct channel_route {
    std::weak_ptr<UDPNetwork> network;
    udp_endpoint peer;
    std::uint32_t socket_index = 0;
  };

  network_channel(asio::io_context& io, const channel_route& route, bool lock_receive);

  std::shared_ptr<UDPNetwork> network() const { return network_.lock(); }
  std::shared_ptr<UDPNetworkHandler> as_network_handler();

  // Whether the datagram arrived intact and holds a packet header. If not, logs why under the transport's name.
  static bool holds_packet(const received_datagram& datagram, std::string_view transport);

 private:
  bool send(std::span<const buffer_ptr> parts, bool synchronous) final;
  bool send_packet(const buffer_ptr& first, const buffer_ptr& second, const buffer_ptr& third, bool synchronous) final;

  const std::weak_ptr<UDPNetwork> network_;
  const std::uint32_t socket_index_;
  shared_slot<const udp_endpoint> endpoint_;
};

}  // namespace ulvo
