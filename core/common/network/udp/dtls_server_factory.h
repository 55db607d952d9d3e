// Keeps a network's DTLS server settings and makes a server of them for each new peer that has answered a cookie.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "network/dtls/dtls_cookies.h"
#include "network/dtls/dtls_interface.h"
#include "network/dtls/dtls_settings.h"
#include "network/dtls/handshake_slot.h"
#include "network/udp/network_handler.h"

namespace ulvo {

class dtls_server;

// Each costs some 20 kB until it finishes, or is given up after dtls_handshake_timeout. When all are taken, a new peer
// takes the place of the oldest that has run for dtls_handshake_displace_after, else it is ignored and its client
// tries again: a stranger who stalls handshakes has to renew them all as often to keep others out.
inline constexpr std::size_t max_dtls_handshakes_in_progress = 64;
inline constexpr std::chrono::milliseconds dtls_handshake_displace_after{3000};
// Established peers without a handler of their own, of some 100 kB each. One more that finishes its handshake takes the
// place of the one of which the accept handler took nothing for longest: the real sender, whose stream is taken up,
// keeps its place.
inline constexpr std::size_t max_unclaimed_dtls_peers = 64;

// It may be configured while the network runs.
class dtls_server_factory {
 public:
  // Enables the servers.
  void set_dtls_server(const dtls_server_settings& settings);
  void set_srp_users(std::vector<srp_user> users);
  // Whom the servers report to and send through.
  void set_owner(std::weak_ptr<DTLS_interface> owner);

  bool is_enabled() const { return enabled_; }
  // Enabled, and with an owner.
  bool is_ready() const;

  // For the handshake datagram of a peer that has no server yet: admitted when it carries a valid cookie and a
  // handshake may begin. A hello without one gets an answer to send it, and leaves nothing behind.
  dtls_cookies::screening screen_hello(byte_view datagram, const udp_endpoint& peer) const;
  std::size_t handshakes_in_progress() const { return *handshakes_; }

  // Null unless it is ready, a handshake may begin and the server can be initialised. It may displace another peer's.
  std::shared_ptr<dtls_server> make_server(const udp_endpoint& peer) const;
  // When a handshake has finished: displaces one beyond max_unclaimed_dtls_peers.
  void bound_unclaimed_peers() const;

 private:
  std::atomic<bool> enabled_ = false;
  mutable std::mutex mutex_;  // Guards everything below.
  dtls_server_settings settings_;
  std::vector<srp_user> users_;
  std::weak_ptr<DTLS_interface> owner_;
  std::shared_ptr<const dtls_cookies> cookies_;  // made when the servers are enabled
  const handshake_slot::counter handshakes_ = std::make_shared<std::atomic<std::size_t>>(0);

  // One that may give way to a new peer, or null.
  std::shared_ptr<dtls_server> oldest_handshake() const;
  std::shared_ptr<dtls_server> oldest_handshake_locked() const;
  std::optional<handshake_slot> take_slot() const;
  mutable std::vector<std::weak_ptr<dtls_server>> made_;  // those still alive, and some that have gone
};

}  // namespace ulvo
