// The server end of the DTLS connection with one peer.
//
// It asks for no client certificate, so only SRP authenticates a peer. It sends its flights to whoever the hello
// names, so a network makes one only for a peer that has answered a cookie (dtls_cookies).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>

#include "foundation/time/clock.h"
#include "network/dtls/dtls_cookies.h"
#include "network/dtls/dtls_handler.h"
#include "network/dtls/dtls_settings.h"
#include "network/dtls/handshake_slot.h"
#include "network/dtls/srp.h"
#include "wire/dtls_record.h"

namespace ulvo {

// An established peer without a handler of its own, of which the accept handler has taken nothing for this long, is
// given up: a stranger who can finish handshakes could otherwise keep a server for each of as many ports as it likes.
// Until its first data the peer may still be winning back our last flight, and has dtls_handshake_timeout.
inline constexpr std::chrono::milliseconds dtls_unclaimed_peer_timeout{3000};

class dtls_server final : public DTLSHandler {
 public:
  static constexpr std::size_t min_mtu = 1300;
  static constexpr std::size_t max_mtu = 1400;
  [[nodiscard]] static std::size_t random_mtu();

  // The server holds `slot` until its handshake finishes.
  explicit dtls_server(const std::shared_ptr<DTLS_interface>& owner, std::size_t mtu = random_mtu(),
                       handshake_slot slot = {});
  ~dtls_server() override;
  // In the whole process.
  [[nodiscard]] static std::int64_t live_count();

  // Call before init_server_CTX. The first datagram is then the hello that `cookies` admitted.
  void use_cookies(std::shared_ptr<const dtls_cookies> cookies) { cookies_ = std::move(cookies); }

  // Call before init_server_CTX. With any user, the server speaks only SRP, which needs an RSA
  // certificate. A name given twice keeps its first password.
  void set_srp_users(std::span<const srp_user> users);
  void add_srp_user(const srp_user& user);

  // Call once, before any datagram arrives. Starts the clock of `peer` again.
  [[nodiscard]] bool init_server_CTX(const dtls_server_settings& settings, dtls_packet_info& peer);

  // Never hands back a plain datagram.
  [[nodiscard]] buffer_ptr handle_receive(buffer_ptr packet, const dtls_packet_info& info) override;

  // The death timer gives the peer up when the handshake takes longer than dtls_handshake_timeout, and once it has
  // finished, when the peer stays unclaimed for dtls_unclaimed_peer_timeout.
  void trigger_death_timer();
  void cancel_death_timer();
  void on_death_timer();

  // The peer has a handler of its own, which releases it when done: the death timer ends with the handshake.
  void keep_peer();
  [[nodiscard]] bool is_kept() const { return kept_; }
  // The accept handler took a datagram of the peer. Any thread may call it.
  void note_taken();
  [[nodiscard]] std::int64_t last_taken_ms() const { return last_taken_ms_; }
  [[nodiscard]] std::int64_t added_ms() const { return added_ms_; }

  // Gives the peer up to make room for another: its place among the handshakes is free at once, and the network
  // forgets it soon after, on its I/O context.
  void displace();
  [[nodiscard]] bool is_displaced() const { return displaced_; }

  // Whether a hello with `random` belongs to this server's handshake: before its first hello any does, and then
  // only one with the random of that first. Its client repeats that hello until it is answered; a client that has
  // started over from the same port has drawn a new one. Any thread may call it.
  [[nodiscard]] bool takes_hello(const dtls_client_random& random) const;

  // The network has let go of the peer, and may already have another server for its endpoint: nothing this one does
  // from now on reaches the network, and its place among the handshakes is free. Any thread may call it.
  void retire();
  [[nodiscard]] bool is_retired() const { return retired_; }

 private:
  void log_resend(resend_event event, std::size_t datagrams, const dtls_packet_info& info) const override;
  // The death timer gives the peer up, no later than its last flight would be.
  void give_up(DTLS_interface& /*network*/, const dtls_packet_info& /*info*/) override {}
  [[nodiscard]] bool load_identity(SSL_CTX& context, const dtls_server_settings& settings) const;
  [[nodiscard]] buffer_ptr receive_established(const buffer_ptr& packet, const dtls_packet_info& info);
  void continue_handshake(const buffer_ptr& packet, const dtls_packet_info& info);
  void announce_handshake(const dtls_packet_info& info);
  void arm_death_timer(std::chrono::milliseconds delay);
  [[nodiscard]] std::int64_t death_due_ms() const;
  void trace(const char* event, const buffer_ptr& packet, const dtls_packet_info& info) const;

  const std::size_t mtu_;
  handshake_slot slot_;
  std::shared_ptr<const dtls_cookies> cookies_;
  asio::ip::udp::endpoint peer_;
  srp_authenticator srp_;
  dtls_timer death_timer_;
  std::atomic<bool> kept_ = false;
  std::atomic<std::int64_t> last_taken_ms_ = 0;
  std::atomic<std::int64_t> added_ms_ = now_ms();  // and again by trigger_death_timer
  std::atomic<bool> displaced_ = false;
  std::atomic<bool> retired_ = false;
  mutable std::mutex hello_mutex_;  // guards first_hello_
  std::optional<dtls_client_random> first_hello_;
};

}  // namespace ulvo
