#include "protocol/channel/p2p_sendrecv.h"

#include <utility>

#include "foundation/log/log.h"
#include "network/udp/udp_network.h"

namespace ulvo {

P2PSendRecv::P2PSendRecv(asio::io_context& io, std::shared_ptr<UDPNetwork> network, const udp_endpoint& peer,
                         bool lock_receive)
    : network_channel(io, {.network = network, .peer = peer}, lock_receive), owned_network_(std::move(network)) {
  ULVO_LOG_INFO(log_module::general) << "P2PSendRecv::P2PSendRecv";
}

bool P2PSendRecv::start(std::weak_ptr<sendrecv_handler> handler) {
  if (!allow_broadcast() || !sendrecv_logic::start(std::move(handler))) return false;
  owned_network_->set_accept_handler(as_network_handler());
  return true;
}

bool P2PSendRecv::allow_broadcast() {
  boost::system::error_code error;
  // Custom I/O has no socket.
  if (const auto socket = owned_network_->get_socket()) {
    socket->use([&](auto& open) { open.set_option(asio::socket_base::broadcast(true), error); });
  }
  if (error) ULVO_LOG_ERROR(log_module::general) << "P2PSendRecv::start - set_option: " << error.message();
  return !error;
}

bool P2PSendRecv::stop() {
  ULVO_LOG_INFO(log_module::general) << "P2PSendRecv::stop()";
  const auto keep_alive = shared_from_this();  // The network may hold the last reference.
  const bool registered = is_running();
  sendrecv_logic::stop();
  if (registered) owned_network_->set_accept_handler(nullptr);
  return true;
}

bool P2PSendRecv::handleReceive(const received_datagram& datagram) {
  if (!is_running() || !holds_packet(datagram, "P2PSendRecv")) return false;

  const byte_view packet = datagram.buffer.bytes();
  if (!has_known_ssrc(packet)) {
    ULVO_LOG_INFO(log_module::general) << "P2PSendRecv::handleReceive - ssrc error; ssrc="
                                       << packet_header::ssrc(packet) << " expected=" << ssrc();
    return false;
  }

  // The previous SSRC is 0 after set-up, which anyone can send; it must not be enough to become the peer.
  if (has_current_ssrc(packet) && datagram.sender != endpoint()) set_endpoint(datagram.sender);
  handle_new_packet(datagram.buffer);
  return true;
}

}  // namespace ulvo
