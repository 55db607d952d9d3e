// Keeps a network's DTLS server settings and makes a server of them for each new peer.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "network/dtls/dtls_interface.h"
#include "network/dtls/dtls_settings.h"
#include "network/udp/network_handler.h"

namespace ulvo {

class dtls_server;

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

  // Null unless it is ready and the server can be initialised.
  std::shared_ptr<dtls_server> make_server(const udp_endpoint& peer) const;

 private:
  std::atomic<bool> enabled_ = false;
  mutable std::mutex mutex_;  // Guards everything below.
  dtls_server_settings settings_;
  std::vector<srp_user> users_;
  std::weak_ptr<DTLS_interface> owner_;
};

}  // namespace ulvo
