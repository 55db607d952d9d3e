// Multicast that stays on this machine.
#pragma once

#include <boost/asio/ip/multicast.hpp>

#include "loopback.h"
#include "network/udp/multicast_network.h"
#include "support/ports.h"

namespace ulvo::testing {

// Hop limit 0 and the loopback interface keep the traffic on this machine.
inline const multicast_config any_source{.group = "239.255.71.1", .local_ip = "127.0.0.1", .hops = 0};
inline const multicast_config source_specific{
    .group = "232.0.71.1", .source = "127.0.0.1", .local_ip = "localhost", .hops = 0};

class Multicast : public loopback_test {
 protected:
  Multicast() {
    // The senders need the same limits as the networks, since each socket chooses its own way out
    // for what it sends.
    for (plain_socket* sender : {&peer, &other_host}) {
      sender->socket().set_option(asio::ip::multicast::outbound_interface(asio::ip::address_v4::loopback()));
      sender->socket().set_option(asio::ip::multicast::hops(0));
    }
  }

  std::shared_ptr<MulticastNetwork> receiver(multicast_network_settings settings = {}) {
    // A test that sets only other fields still gets its datagrams in `handler`.
    if (!settings.handler) settings.handler = handler;
    return make<MulticastNetwork>(io, settings);
  }

  const std::uint16_t port = free_ports();
  plain_socket other_host{{asio::ip::make_address("127.0.0.2"), 0}};
};

}  // namespace ulvo::testing
