// A multi-peer network's peer table, cut into buckets by the peer's port so that a change copies only a part of it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "network/udp/handlers_map.h"

namespace ulvo {

class handlers_bucket_map {
 public:
  static constexpr std::uint32_t max_buckets = 255;

  // With a count of 0 or above `max_buckets` it has no buckets, and so never knows a peer.
  explicit handlers_bucket_map(std::uint32_t bucket_count) : buckets_(bucket_count <= max_buckets ? bucket_count : 0) {}

  bool has_buckets() const { return !buckets_.empty(); }

  // Null for an unknown peer.
  std::shared_ptr<UdpNetworkHandlers> find(const udp_endpoint& peer) const {
    return has_buckets() ? buckets_[bucket_index(peer)].find(peer) : nullptr;
  }

  void add(const udp_endpoint& peer, std::shared_ptr<UDPNetworkHandler> handler,
           const std::shared_ptr<UDPNetwork>& network, const dtls_server_factory& servers) {
    if (has_buckets()) buckets_[bucket_index(peer)].add(peer, std::move(handler), network, servers);
  }

  // See handlers_map::restart.
  bool restart(const udp_endpoint& peer, const UdpNetworkHandlers& ended, const std::shared_ptr<UDPNetwork>& network,
               const dtls_server_factory& servers) {
    return has_buckets() && buckets_[bucket_index(peer)].restart(peer, ended, network, servers);
  }

  // False when there are no buckets.
  bool release(const udp_endpoint& peer) {
    if (has_buckets()) buckets_[bucket_index(peer)].release(peer);
    return has_buckets();
  }

  // False for an unknown peer.
  bool erase(const udp_endpoint& peer) { return has_buckets() && buckets_[bucket_index(peer)].remove(peer); }

  void clear() {
    for (handlers_map& bucket : buckets_) bucket.clear();
  }

 private:
  std::size_t bucket_index(const udp_endpoint& peer) const { return peer.port() % buckets_.size(); }

  std::vector<handlers_map> buckets_;
};

}  // namespace ulvo
