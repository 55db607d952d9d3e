// A UDP socket on an event loop. It must live until the loop has stopped.
#pragma once

#include "support/sender/net/event_loop.h"

#include <boost/asio/ip/udp.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "support/sender/octets.h"

namespace ulvo::testing::sending {

using endpoint = boost::asio::ip::udp::endpoint;

/// Throws unless the host is an IP address.
endpoint make_endpoint(const std::string& host, std::uint16_t port);

/// A free port on the loopback interface from which the peer can be reached.
endpoint loopback_towards(const endpoint& peer);

class udp_port {
 public:
  using receiver = std::function<void(octet_view datagram, const endpoint& from)>;

  /// The receiver is called with the loop's lock held.
  udp_port(event_loop& loop, const endpoint& local, receiver on_datagram);
  udp_port(const udp_port&) = delete;
  udp_port& operator=(const udp_port&) = delete;

  std::uint16_t number() const { return number_; }

  /// A datagram that cannot be sent is lost, as on any network.
  void send(octet_view datagram, const endpoint& to);

 private:
  struct inbox;

  void await_datagram();
  void take_waiting();

  event_loop& loop_;
  boost::asio::ip::udp::socket socket_;
  std::uint16_t number_;
  receiver on_datagram_;
  std::shared_ptr<inbox> inbox_;  // Shared with the pending read, which may outlast the socket.
};

}  // namespace ulvo::testing::sending
