/*
 * Makes one DTLS server for each new peer from the stored settings, and bounds how many handshakes
 * and unclaimed sessions exist at once. A peer's first hello passes screen_hello and then
 * make_server, which takes a handshake slot and displaces an old handshake when none is free. The
 * setters store settings, users, owner and cookies under the one mutex that both methods take to
 * read them. The servers are listed here only weakly, so whoever holds one decides how long it
 * lives.
 */
#include "network/udp/dtls_server_factory.h"

#include "foundation/log/log.h"
#include "foundation/time/clock.h"
#include "network/dtls/dtls_server.h"

namespace ulvo {

void dtls_server_factory::set_dtls_server(const dtls_server_settings& settings) {
  const std::lock_guard lock(mutex_);
  settings_ = settings;
  // Kept when the settings are replaced later, so cookies already sent out are still judged by the
  // object that issued them.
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
    // Copied so that the screening runs without the lock. The lock must also be gone before
    // oldest_handshake below, which takes the same non-recursive mutex.
    cookies = cookies_;
  }
  if (!cookies) return {};
  dtls_cookies::screening screening = cookies->screen(datagram, peer);
  // A valid cookie alone does not admit: with 64 handshakes running and the oldest begun 2000 ms
  // ago, the hello is refused. This is only a forecast, since make_server decides again under its
  // own lock.
  if (screening.admitted && handshakes_in_progress() >= max_dtls_handshakes_in_progress && !oldest_handshake()) {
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
  // Without this the list would grow by an entry for each peer ever served.
  std::erase_if(made_, [](const std::weak_ptr<dtls_server>& server) { return server.expired(); });
  std::optional<handshake_slot> slot = take_slot();
  if (!slot) return nullptr;
  auto server = std::make_shared<dtls_server>(owner, dtls_server::random_mtu(), std::move(*slot));
  server->set_srp_users(users_);
  server->use_cookies(cookies_);
  dtls_packet_info info{.endpoint = peer};
  if (!server->init_server_CTX(settings_, info)) return nullptr;
  // Listed only once initialised, so the scans for a server to displace never meet one that
  // failed.
  made_.push_back(server);
  return server;
}

std::shared_ptr<dtls_server> dtls_server_factory::oldest_handshake() const {
  const std::lock_guard lock(mutex_);
  return oldest_handshake_locked();
}

// The caller holds mutex_. take_slot needs this variant because make_server has already locked it.
std::shared_ptr<dtls_server> dtls_server_factory::oldest_handshake_locked() const {
  std::shared_ptr<dtls_server> oldest;
  for (const std::weak_ptr<dtls_server>& made : made_) {
    const auto server = made.lock();
    if (!server || server->is_displaced() || server->is_retired() || server->get_state() != dtls_state::handshaking) {
      continue;
    }
    if (!oldest || server->added_ms() < oldest->added_ms()) oldest = server;
  }
  // With handshakes begun 5000 and 900 ms ago the first is returned; if the oldest began 2900 ms
  // ago, the answer is null and nobody gives way.
  if (!oldest || now_ms() - oldest->added_ms() < dtls_handshake_displace_after.count()) return nullptr;
  return oldest;
}

std::optional<handshake_slot> dtls_server_factory::take_slot() const {
  if (auto slot = handshake_slot::take(handshakes_, max_dtls_handshakes_in_progress)) return slot;
  const auto oldest = oldest_handshake_locked();
  if (!oldest) return std::nullopt;
  ULVO_LOG_INFO(log_module::packets) << "dtls_server_factory::make_server - " << max_dtls_handshakes_in_progress
                                     << " handshakes in progress, the oldest gives way";
  oldest->displace();
  // A second attempt, not a certainty: it comes back empty if no slot is free even now.
  return handshake_slot::take(handshakes_, max_dtls_handshakes_in_progress);
}

void dtls_server_factory::bound_unclaimed_peers() const {
  const std::lock_guard lock(mutex_);
  std::size_t unclaimed = 0;
  std::shared_ptr<dtls_server> idlest;
  for (const std::weak_ptr<dtls_server>& made : made_) {
    const auto server = made.lock();
    if (!server || server->is_displaced() || server->is_retired() || server->is_kept() ||
        server->get_state() != dtls_state::established) {
      continue;
    }
    ++unclaimed;
    if (!idlest || server->last_taken_ms() < idlest->last_taken_ms()) idlest = server;
  }
  // The 65th unclaimed session makes one give way, and a call displaces no more than that. Past
  // this line the count is above zero, so idlest is not null.
  if (unclaimed <= max_unclaimed_dtls_peers) return;
  ULVO_LOG_INFO(log_module::packets) << "dtls_server_factory - " << unclaimed
                                     << " established peers without a handler, the one idle longest gives way";
  idlest->displace();
}

}  // namespace ulvo
