// The peers of a network in multi-peer mode: who handles each sender's datagrams, and through which DTLS server.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "network/udp/dtls_server_factory.h"
#include "network/udp/handlers_bucket_map.h"
#include "network/udp/network_handler.h"
#include "network/udp/shared_slot.h"

namespace ulvo {

class DTLSHandler;
class dtls_server;

// Any thread may call it, also from inside a handler.
class multi_peer {
 public:
  // With a count that gives no buckets it delivers nothing.
  multi_peer(UDPNetwork& network, std::uint32_t bucket_count) : network_(network), table_(bucket_count) {}

  void set_accept_handler(std::shared_ptr<UDPNetworkHandler> handler) { accept_handler_.store(std::move(handler)); }
  std::shared_ptr<UDPNetworkHandler> accept_handler() const { return accept_handler_.load(); }

  dtls_server_factory& servers() { return servers_; }
  const dtls_server_factory& servers() const { return servers_; }

  void add(const udp_endpoint& peer, std::shared_ptr<UDPNetworkHandler> handler);
  // False when there are no buckets.
  bool release(const udp_endpoint& peer) { return table_.release(peer); }
  // False for an unknown peer.
  bool erase(const udp_endpoint& peer) { return table_.erase(peer); }
  // Drops every peer and the accept handler.
  void clear();

  // These are null where there is none.
  std::shared_ptr<UdpNetworkHandlers> find(const udp_endpoint& peer) const { return table_.find(peer); }
  std::shared_ptr<UDPNetworkHandler> handler(const udp_endpoint& peer) const;
  std::shared_ptr<DTLSHandler> dtls(const udp_endpoint& peer) const;

  // True once the peer's DTLS session is established.
  bool forbids_clear_text(const udp_endpoint& peer) const;

  // Calls the sender's handler, or the accept handler when it has none.
  void deliver(received_datagram& datagram, bool dtls_required);
  // Those that came in the clear where only DTLS may pass.
  std::uint64_t plain_datagrams_dropped() const { return plain_dropped_; }

 private:
  void deliver_through_dtls(received_datagram& datagram);
  // Whether the first datagram of a sender may make it a server. It may send the sender a cookie.
  bool admit(const received_datagram& datagram) const;
  // Whether the datagram is a hello of a handshake other than the one that the peer's server runs or has run: the
  // client has started over from the same address and port, as a device does when it restarts.
  static bool starts_over(const received_datagram& datagram, const dtls_server& server);
  // Such a hello with a valid cookie ends the peer's session, as its death would, and begins a new one; without, it
  // is answered with a cookie and changes nothing. True when the new server is to take the hello.
  bool restart(const received_datagram& datagram, const UdpNetworkHandlers& record);
  // True when the accept handler took the datagram.
  bool call_handler(const UdpNetworkHandlers* record, received_datagram& datagram) const;

  UDPNetwork& network_;
  shared_slot<UDPNetworkHandler> accept_handler_;
  dtls_server_factory servers_;
  handlers_bucket_map table_;
  std::atomic<std::uint64_t> plain_dropped_ = 0;
};

}  // namespace ulvo
