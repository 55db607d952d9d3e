#include "network/udp/dtls_server_factory.h"

#include "foundation/log/log.h"
#include "network/dtls/dtls_server.h"

namespace ulvo {

void dtls_server_factory::set_dtls_server(const dtls_server_settings& settings) {
  const std::lock_guard lock(mutex_);
  settings_ = settings;
  if (!cookies_) cookies_ = std::make_shared<const dtls_cookies>();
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

dtls_cookies::screening dtls_server_factory::screen_hello(byte_view datagram, const udp_endpoint& peer) const {
  std::shared_ptr<const dtls_cookies> cookies;
  {
    const std::lock_guard lock(mutex_);
    cookies = cookies_;
  }
  if (!cookies) return {};
  dtls_cookies::screening screening = cookies->screen(datagram, peer);
  if (screening.admitted && handshakes_in_progress() >= max_dtls_handshakes_in_progress) {
    ULVO_LOG_DEBUG(log_module::packets) << "dtls_server_factory::screen_hello - " << max_dtls_handshakes_in_progress
                                        << " handshakes in progress, ignored ep=" << peer;
    screening.admitted = false;
  }
  return screening;
}

std::shared_ptr<dtls_server> dtls_server_factory::make_server(const udp_endpoint& peer) const {
  const std::lock_guard lock(mutex_);
  const auto owner = owner_.lock();
  if (!enabled_ || !owner) return nullptr;
  std::optional<handshake_slot> slot = handshake_slot::take(handshakes_, max_dtls_handshakes_in_progress);
  if (!slot) return nullptr;
  auto server = std::make_shared<dtls_server>(owner, dtls_server::random_mtu(), std::move(*slot));
  server->set_srp_users(users_);
  server->use_cookies(cookies_);
  dtls_packet_info info{.endpoint = peer};
  return server->init_server_CTX(settings_, info) ? server : nullptr;
}

}  // namespace ulvo
