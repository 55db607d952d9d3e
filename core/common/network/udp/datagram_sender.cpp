#include "network/udp/datagram_sender.h"

#include "foundation/log/log.h"
#include "network/dtls/dtls_handler.h"
#include "network/udp/udp_network.h"

namespace ulvo {

bool datagram_sender::send(udp_socket& socket, const udp_endpoint& to, outgoing_datagram datagram,
                           const send_options& options, send_kind kind) const {
  if (!options.synchronous) {
    send_later(socket, to, std::move(datagram), kind);
    return true;
  }
  const auto error = socket.send_to(datagram.view(), to);
  if (error) {
    ULVO_LOG_DEBUG(log_module::general) << "UDPNetwork::send - sync send failed. e=" << error.value()
                                        << " msg=" << error.message() << " to=" << to.address() << " port=" << to.port()
                                        << " this=" << &network_;
  }
  return !error;
}

bool datagram_sender::send_encrypted(udp_socket& socket, const udp_endpoint& to, DTLSHandler& session,
                                     const outgoing_datagram& plaintext, const send_options& options) const {
  const buffer_ptr record = session.handle_send(plaintext.view());
  if (!record.valid()) {
    ULVO_LOG_WARNING(log_module::general)
        << "UDPNetwork::send - can't send bytes. probably due to not completed DTLS hand shake. this=" << &network_;
    return false;
  }
  return send(socket, to, outgoing_datagram(record), options, send_kind::simple);
}

bool datagram_sender::send_handshake(const socket_set& sockets, const buffer_ptr& packet,
                                     const dtls_packet_info& info) const {
  if (!packet.valid()) {
    ULVO_LOG_WARNING(log_module::general) << "UDPNetwork::dtls_send_packet - called without buffer";
    return false;
  }
  const auto socket = sockets.socket(info.socket_index);
  if (!socket) {
    ULVO_LOG_WARNING(log_module::general)
        << "UDPNetwork::dtls_send_packet - can't create UDPSocketProvider. m_sockets is too small. size="
        << sockets.size() << " required index: " << info.socket_index << " this=" << &network_;
    return false;
  }
  if (!socket->is_open()) {
    ULVO_LOG_WARNING(log_module::general)
        << "UDPNetwork::dtls_send_packet - socket is not open. sockID = " << info.socket_index << " this=" << &network_;
    return false;
  }
  if (!info.synchronous) {
    send_later(*socket, info.endpoint, outgoing_datagram(packet), send_kind::simple);
    return true;
  }
  const auto error = socket->send_to(outgoing_datagram(packet).view(), info.endpoint);
  if (!error) return true;
  ULVO_LOG_INFO(log_module::general) << "UDPNetwork::send - sync send failed. e=" << error.value()
                                     << " msg=" << error.message() << " this=" << &network_ << " to=" << info.endpoint;
  notify_handler(info.endpoint);
  return false;
}

void datagram_sender::send_later(udp_socket& socket, const udp_endpoint& to, outgoing_datagram datagram,
                                 send_kind kind) const {
  start_send(socket, to, std::move(datagram),
             [this, network = network_.shared_from_this(), to, kind](const boost::system::error_code& error) {
               if (error && network->is_running()) on_async_failure(to, error, kind);
             });
}

void datagram_sender::on_async_failure(const udp_endpoint& to, const boost::system::error_code& error,
                                       send_kind kind) const {
  if (kind == send_kind::simple) {
    ULVO_LOG_DEBUG(log_module::general) << "UDPNetwork::handle_simple_send: Error - " << error.value() << " - "
                                        << error.message() << " this=" << &network_;
  } else {
    ULVO_LOG_DEBUG(log_module::general) << "UDPNetwork::handle_scattered_send - Error=" << error.value()
                                        << " msg=" << error.message() << " this=" << &network_;
    if (!peers_.find(to)) {
      ULVO_LOG_DEBUG(log_module::general)
          << "UDPNetwork::handle_scattered_send - didn't find ep " << to << " this=" << &network_;
    }
  }
  notify_handler(to);
}

void datagram_sender::notify_handler(const udp_endpoint& to) const {
  if (const auto handler = peers_.handler(to)) handler->on_send_error();
}

}  // namespace ulvo
