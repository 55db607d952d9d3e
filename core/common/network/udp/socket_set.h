// The open sockets of a network and the configurations they came from. Readers see a snapshot, so one thread may stop
// the network while others use it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "network/udp/network_settings.h"
#include "network/udp/shared_slot.h"
#include "network/udp/socket_provider.h"

namespace ulvo {

class socket_set {
 public:
  using provider_list = std::vector<std::shared_ptr<UDPSocketProvider>>;

  struct snapshot {
    provider_list providers;
    std::vector<std::shared_ptr<udp_socket>> sockets;  // A provider lets go of its socket when it is closed.
    std::vector<udp_socket_config> configs;
  };

  // Each provider must have an open socket.
  void publish(provider_list providers, std::vector<udp_socket_config> configs) {
    std::vector<std::shared_ptr<udp_socket>> sockets;
    for (const auto& provider : providers) sockets.push_back(provider->get_socket());
    current_.store(std::make_shared<snapshot>(snapshot{std::move(providers), std::move(sockets), std::move(configs)}));
  }

  // Empties the set, but for the configurations. The caller closes the providers, which only one caller gets.
  provider_list take_providers() {
    return current_.exchange(std::make_shared<snapshot>(snapshot{.configs = current()->configs}))->providers;
  }

  std::shared_ptr<const snapshot> current() const { return current_.load(); }
  std::size_t size() const { return current()->sockets.size(); }

  // Null when out of range.
  std::shared_ptr<udp_socket> socket(std::uint32_t index) const {
    const auto now = current();
    return index < now->sockets.size() ? now->sockets[index] : nullptr;
  }

 private:
  shared_slot<const snapshot> current_{std::make_shared<snapshot>()};
};

}  // namespace ulvo
