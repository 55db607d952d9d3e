// A lossy link between two other programs. Clients talk to the relay's port on 127.0.0.1; the
// target sees each of them at a port of its own. It runs on its own thread.
//
// RTP and RTCP take two neighbouring ports, so a pair relays the port above its own to the one above
// the target's as well, with the same conditions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/sender/lossy_link.h"

namespace ulvo::testing {

struct relay_settings {
  std::uint16_t port = 0;  ///< 0 takes a free one.
  std::string target_host = "127.0.0.1";
  std::uint16_t target_port = 0;
  link_conditions to_target{};
  link_conditions from_target{};
  bool keep_datagrams = false;
  bool pair = false;
};

struct relay_traffic {
  link_counters counters{};
  std::vector<octets> datagrams{};  ///< As offered, lost ones too; needs `keep_datagrams`.
};

class udp_relay {
 public:
  /// Throws when the port is taken.
  explicit udp_relay(relay_settings settings);
  ~udp_relay();

  std::uint16_t port() const;
  void set_conditions(const link_conditions& to_target, const link_conditions& from_target);
  relay_traffic to_target() const;
  relay_traffic from_target() const;
  /// The relay of the port above, in a pair.
  const udp_relay* above() const { return above_.get(); }
  /// From now on the target sees each client at a new port, as when a NAT rebinds its addresses.
  void rebind();

 private:
  class engine;
  std::unique_ptr<engine> engine_;
  std::unique_ptr<udp_relay> above_;
};

}  // namespace ulvo::testing
