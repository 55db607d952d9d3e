// One bucket of a multi-peer network's peer table. Every change publishes a changed copy of the table, so the receive
// path never waits for a writer.
#pragma once

#include <tsl/robin_map.h>

#include <cstddef>
#include <memory>
#include <mutex>

#include "network/udp/network_handler.h"
#include "network/udp/shared_slot.h"

namespace ulvo {

class dtls_server;
class dtls_server_factory;
class UDPNetwork;

// Keeps a peer in its network's table: dropping the last reference erases the peer.
class DTLSHolder {
 public:
  DTLSHolder(std::shared_ptr<UDPNetwork> network, const udp_endpoint& peer)
      : network_(std::move(network)), peer_(peer) {}
  ~DTLSHolder();

  // A detached holder erases nothing, and no longer keeps the network alive.
  void detach() { network_.store(nullptr); }

 private:
  shared_slot<UDPNetwork> network_;
  const udp_endpoint peer_;
};

// What a network knows of one peer. Any of it may be missing.
struct UdpNetworkHandlers {
  shared_slot<DTLSHolder> holder;
  shared_slot<UDPNetworkHandler> handler;
  shared_slot<dtls_server> server;
};

class handlers_map {
 public:
  // Null for an unknown peer.
  std::shared_ptr<UdpNetworkHandlers> find(const udp_endpoint& peer) const;

  // Replaces the handler of a known peer. A new peer is not added when its DTLS server cannot be initialised.
  void add(const udp_endpoint& peer, std::shared_ptr<UDPNetworkHandler> handler,
           const std::shared_ptr<UDPNetwork>& network, const dtls_server_factory& servers);
  // Ends the DTLS session of `ended`, the peer's record, as if its server had given the peer up, and gives the peer a
  // new record with a new server and no handler, which takes the peer's next datagram. False, changing nothing, when
  // the network is stopped, the peer's record is no longer `ended`, or no server can be made.
  bool restart(const udp_endpoint& peer, const UdpNetworkHandlers& ended, const std::shared_ptr<UDPNetwork>& network,
               const dtls_server_factory& servers);
  // Drops the peer's DTLS server and holder; the peer goes with the holder's last reference.
  void release(const udp_endpoint& peer);
  // False for an unknown peer.
  bool remove(const udp_endpoint& peer);
  void clear();

 private:
  struct endpoint_hash {
    std::size_t operator()(const udp_endpoint& endpoint) const;
  };
  using table = tsl::robin_map<udp_endpoint, std::shared_ptr<UdpNetworkHandlers>, endpoint_hash>;

  // What a writer replaces is destroyed only after this is unlocked, because a destructor may call back.
  std::mutex writer_mutex_;
  shared_slot<const table> table_{std::make_shared<table>()};
};

}  // namespace ulvo
