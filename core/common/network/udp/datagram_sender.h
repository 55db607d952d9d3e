// Puts a network's datagrams on the wire, at once or through the I/O context, and tells a peer's handler of failures.
// Whether a datagram may go, and whether encrypted, is the network's decision.
#pragma once

#include "network/dtls/dtls_interface.h"
#include "network/udp/multi_peer.h"
#include "network/udp/network_settings.h"
#include "network/udp/outgoing_datagram.h"
#include "network/udp/socket_set.h"

namespace ulvo {

// Chooses the log line of a failed asynchronous send.
enum class send_kind { simple, scattered };

class datagram_sender {
 public:
  datagram_sender(UDPNetwork& network, const multi_peer& peers) : network_(network), peers_(peers) {}

  bool send(udp_socket& socket, const udp_endpoint& to, outgoing_datagram datagram, const send_options& options,
            send_kind kind = send_kind::scattered) const;
  // `session` must be established.
  bool send_encrypted(udp_socket& socket, const udp_endpoint& to, DTLSHandler& session,
                      const outgoing_datagram& plaintext, const send_options& options) const;
  bool send_handshake(const socket_set& sockets, const buffer_ptr& packet, const dtls_packet_info& info) const;
  // The pending send holds the network and the datagram's buffers.
  void send_later(udp_socket& socket, const udp_endpoint& to, outgoing_datagram datagram, send_kind kind) const;

 private:
  void on_async_failure(const udp_endpoint& to, const boost::system::error_code& error, send_kind kind) const;
  void notify_handler(const udp_endpoint& to) const;

  UDPNetwork& network_;
  const multi_peer& peers_;
};

}  // namespace ulvo
