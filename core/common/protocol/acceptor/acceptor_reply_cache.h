// What an acceptor remembers so that a repeated request is handled only once: the requests being handled, and the
// replies lately sent. It is handed the time and takes no lock.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <tuple>

#include "foundation/buffer/buffer_ptr.h"
#include "network/udp/network_handler.h"

namespace ulvo {

struct acceptor_reply_key {
  std::uint32_t ssrc = 0;
  std::uint32_t socket_index = 0;
  std::uint32_t request_id = 0;
  udp_endpoint peer;

  bool operator<(const acceptor_reply_key& other) const {
    return std::tie(ssrc, socket_index, request_id, peer) <
           std::tie(other.ssrc, other.socket_index, other.request_id, other.peer);
  }
};

class acceptor_reply_cache {
 public:
  // Drops every reply that has expired first. Empty when there is none for this request.
  buffer_ptr find(const acceptor_reply_key& key, std::int64_t now_ms);

  // False when the request has a reply already. It keeps a copy: replies come from the pool that streams are received
  // into, which a flood of requests would otherwise empty.
  bool save(const acceptor_reply_key& key, const buffer_ptr& packet, std::int64_t expiry_ms);

  // False while another copy of the request is being handled.
  bool begin_handling(const acceptor_reply_key& key) { return in_progress_.insert(key).second; }
  void end_handling(const acceptor_reply_key& key) { in_progress_.erase(key); }

  void clear_replies();

 private:
  std::map<acceptor_reply_key, buffer_ptr> replies_;
  std::multimap<std::int64_t, acceptor_reply_key> expiries_;  // By time, since lifetimes differ.
  std::set<acceptor_reply_key> in_progress_;
};

}  // namespace ulvo
