#include "protocol/channel/network_channel.h"

#include "foundation/log/log.h"
#include "network/udp/udp_network.h"

namespace ulvo {

network_channel::network_channel(asio::io_context& io, const channel_route& route, bool lock_receive)
    : sendrecv_logic(io, lock_receive),
      network_(route.network),
      socket_index_(route.socket_index),
      endpoint_(std::make_shared<const udp_endpoint>(route.peer)) {}

asio::ip::address network_channel::peer_address() const {
  const asio::ip::address address = endpoint().address();
  if (!address.is_v6() || !address.to_v6().is_v4_mapped()) return address;
  return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
}

void network_channel::set_endpoint(const udp_endpoint& peer) {
  endpoint_.store(std::make_shared<const udp_endpoint>(peer));
}

std::uint16_t network_channel::local_port() const {
  const auto net = network();
  return net ? net->getPort(static_cast<int>(socket_index_)) : 0;
}

std::optional<udp_socket::native_handle_type> network_channel::native_socket() const {
  const auto net = network();
  const auto socket = net ? net->get_socket() : nullptr;
  if (!socket) return std::nullopt;
  return socket->native_handle();
}

bool network_channel::is_external() const {
  const auto net = network();
  return net && net->uses_custom_io();
}

std::shared_ptr<UDPNetworkHandler> network_channel::as_network_handler() {
  return std::static_pointer_cast<network_channel>(shared_from_this());
}

bool network_channel::holds_packet(const received_datagram& datagram, std::string_view transport) {
  if (datagram.error) {
    ULVO_LOG_WARNING(log_module::general)
        << transport << "::handleReceive - error = " << datagram.error.message() << " size = " << datagram.wire_bytes;
    return false;
  }
  if (!datagram.buffer) {
    ULVO_LOG_WARNING(log_module::general)
        << transport << "::handleReceive - buffer is null. error=" << datagram.error.message();
    return false;
  }
  if (datagram.buffer.size() < packet_header::size) {
    ULVO_LOG_DEBUG(log_module::general) << transport << "::handleReceive - buffer too small";
    return false;
  }
  return true;
}

bool network_channel::send(std::span<const buffer_ptr> parts, bool synchronous) {
  const auto net = network();
  return net && net->send(endpoint(), parts,
                          {.socket_index = socket_index_, .synchronous = synchronous, .use_dtls = is_dtls()});
}

bool network_channel::send_packet(const buffer_ptr& first, const buffer_ptr& second, const buffer_ptr& third,
                                  bool synchronous) {
  const auto net = network();
  return net && net->send_scattered(endpoint(), first, second, third,
                                    {.socket_index = socket_index_, .synchronous = synchronous, .use_dtls = is_dtls()});
}

}  // namespace ulvo
