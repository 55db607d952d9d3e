// A bare UDP peer with which the sender's own tests speak the protocol by hand.
#pragma once

#include <algorithm>
#include <list>
#include <stdexcept>

#include "support/sender/net/udp_port.h"
#include "support/wait.h"

namespace ulvo::testing::sending {

class probe {
 public:
  probe() {
    loop_.start([](steady_clock::time_point) {});
  }
  ~probe() { loop_.stop(); }

  std::uint16_t port() const { return port_.number(); }

  void send(octet_view datagram, std::uint16_t to) {
    const auto held = loop_.lock();
    port_.send(datagram, make_endpoint("127.0.0.1", to));
  }

  struct arrival {
    octets bytes;
    std::uint16_t from;
  };

  /// Waits for the oldest datagram whose second byte names this packet type, and removes it.
  arrival take(std::uint8_t type) {
    arrival taken{};
    const bool arrived = wait_until([&] {
      const auto held = loop_.lock();
      const auto found = std::ranges::find(inbox_, type, [](const arrival& each) { return each.bytes.at(1) & 0x7F; });
      if (found == inbox_.end()) return false;
      taken = *found;
      inbox_.erase(found);
      return true;
    });
    if (!arrived) throw std::runtime_error("no packet of type " + std::to_string(type));
    return taken;
  }

 private:
  event_loop loop_;
  std::list<arrival> inbox_;
  udp_port port_{loop_, make_endpoint("127.0.0.1", 0), [this](octet_view datagram, const endpoint& from) {
                   inbox_.push_back({octets(datagram.begin(), datagram.end()), from.port()});
                 }};
};

}  // namespace ulvo::testing::sending
