// The channel to another peer that the server has told to send us the stream. It shares the socket of the connection
// to the server. Used under the owner's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "protocol/channel/p2p_sendrecv.h"
#include "protocol/messages/keep_alive.h"
#include "sources/native/source_timer.h"

namespace ulvo {

class control_link;

struct p2p_peer {
  udp_endpoint endpoint;
  std::uint32_t ssrc = 0;
  // Where the peer also listens if it is on our own network; otherwise 0.
  std::uint16_t local_network_port = 0;
};

class p2p_reception {
 public:
  p2p_reception(asio::io_context& io, data_source& owner) : io_(io), check_timer_(io, owner) {}
  ~p2p_reception() { close(); }

  // Closes any earlier channel first.
  void open(const std::shared_ptr<UDPNetwork>& network, const p2p_peer& peer,
            const std::shared_ptr<sendrecv_handler>& handler);
  void close();
  bool is_open() const { return channel_ != nullptr; }
  // Runs `check` when the peer has had its time to deliver, unless the channel is closed before.
  void schedule_check(std::function<void()> check);

  // These two need an open channel. Until the peer has been heard, it is also sought on the local network.
  void send_keepalive(control_link& link, const reception_report& report, bool peer_heard);
  bool send_recovery_request(const buffer_ptr& request) { return channel_->send_message(request, {}, true); }

 private:
  void send_report(control_link& link, const reception_report& report);

  asio::io_context& io_;
  p2p_peer peer_;
  std::shared_ptr<P2PSendRecv> channel_;
  source_timer check_timer_;
};

}  // namespace ulvo
