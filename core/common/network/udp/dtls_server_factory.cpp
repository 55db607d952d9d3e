#include "network/udp/dtls_server_factory.h"

#include "network/dtls/dtls_server.h"

namespace ulvo {

void dtls_server_factory::set_dtls_server(const dtls_server_settings& settings) {
  const std::lock_guard lock(mutex_);
  settings_ = settings;
  enabled_ = true;
}

void dtls_server_factory::set_srp_users(std::vector<srp_user> users) {
  const std::lock_guard lock(mutex_);
  users_ = std::move(users);
}

void dtls_server_factory::set_owner(std::weak_ptr<DTLS_interface> owner) {
  const std::lock_guard lock(mutex_);
  owner_ = std::move(owner);
}

bool dtls_server_factory::is_ready() const {
  const std::lock_guard lock(mutex_);
  return enabled_ && !owner_.expired();
}

std::shared_ptr<dtls_server> dtls_server_factory::make_server(const udp_endpoint& peer) const {
  const std::lock_guard lock(mutex_);
  const auto owner = owner_.lock();
  if (!enabled_ || !owner) return nullptr;
  auto server = std::make_shared<dtls_server>(owner);
  server->set_srp_users(users_);
  dtls_packet_info info{.endpoint = peer};
  return server->init_server_CTX(settings_, info) ? server : nullptr;
}

}  // namespace ulvo
