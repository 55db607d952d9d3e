// One end of a DTLS 1.2 connection, the common part of dtls_client and dtls_server. It never touches
// a socket: its owner hands it the peer's datagrams and sends what it produces.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "foundation/buffer/buffer_ptr.h"
#include "network/dtls/dtls_interface.h"
#include "network/dtls/dtls_session.h"
#include "network/dtls/dtls_timer.h"
#include "network/tls/certificate_report.h"
#include "platform/asio.h"

namespace ulvo {

class reorder_filter;

// An unanswered flight is sent again after dtls_resend_interval, then after twice as long each time, up to
// dtls_max_resend_interval, and given up once it has gone unanswered for dtls_handshake_timeout. A link of 150 ms each
// way that loses a third of what it carries needs tens of seconds for some handshakes: a standard client waits 1, 2,
// 4, 8 and 16 s between its tries.
inline constexpr std::chrono::milliseconds dtls_resend_interval{122};
inline constexpr std::chrono::milliseconds dtls_max_resend_interval{2000};
inline constexpr std::chrono::milliseconds dtls_handshake_timeout{30'000};

enum class dtls_state {
  handshaking,
  established,
  rejected,  // the peer's certificate was refused; nothing passes in either direction
};

// Always held by a shared pointer. Receiving, sending and the timers may be on different threads.
class DTLSHandler : public std::enable_shared_from_this<DTLSHandler> {
 public:
  using payload_pieces = std::span<const asio::const_buffer>;

  virtual ~DTLSHandler();

  // Takes one datagram of the peer and returns what is to be delivered, or empty. A datagram that
  // fills a gap releases the records that waited behind it, so the caller drains:
  //
  //   for (auto data = dtls.handle_receive(datagram, info); data; data = dtls.next_plaintext())
  //
  // The plaintext is written over the datagram.
  [[nodiscard]] virtual buffer_ptr handle_receive(buffer_ptr packet, const dtls_packet_info& info) = 0;
  [[nodiscard]] buffer_ptr next_plaintext();

  // The datagram that carries the pieces as one record, or empty. Until the handshake finishes they
  // are only gathered, in the clear: a caller that must not send plaintext asks get_state first.
  [[nodiscard]] buffer_ptr handle_send(payload_pieces pieces);

  [[nodiscard]] dtls_state get_state() const { return state_; }
  // True also when the certificate was then rejected.
  [[nodiscard]] bool is_handshake_finished() const;
  [[nodiscard]] bool has_pending_output() const;
  [[nodiscard]] certificate_report get_verification_result() const;

  // Stops the resending of handshake flights. The timer holds a reference, so an owner calls this when it lets go.
  void clear_handshake_timer();
  // What the resend timer does: sends the unanswered flight again once it is due, or gives the peer up. Called
  // early, it waits for the rest.
  void check_state_timeout();

 protected:
  enum class resend_event { timer_started, flight_resent, gave_up };

  explicit DTLSHandler(const std::shared_ptr<DTLS_interface>& owner);

  virtual void log_resend(resend_event event, std::size_t datagrams, const dtls_packet_info& info) const = 0;
  // When the resend timer gives the peer up. Called without the lock.
  virtual void give_up(DTLS_interface& network, const dtls_packet_info& info) {
    network.dtls_state_unknown_expired(info.endpoint);
  }
  // How long a flight may go unanswered. Called under the lock.
  [[nodiscard]] virtual std::chrono::milliseconds give_up_after() const { return dtls_handshake_timeout; }

  [[nodiscard]] std::shared_ptr<DTLS_interface> owner() const { return owner_.lock(); }

  [[nodiscard]] bool setup_dtls_connection(SSL_CTX& context, dtls_role role, std::size_t mtu);
  // See dtls_session::expect_cookie.
  void expect_cookie(const dtls_cookies::binding& to);
  [[nodiscard]] bool is_initialized() const { return initialized_; }

  // One handshake step: feeds the datagram, which is empty for a client's first step, and sends the
  // flight that answers it. True for the one step that finishes the handshake.
  bool HandShakeHandler(std::span<const std::uint8_t> datagram, const dtls_packet_info& info);
  // OpenSSL ended the handshake with an alert; its last flight, the alert, went once and is not resent.
  [[nodiscard]] bool handshake_failed() const;

  // Stores the verdict on a finished handshake. Data flows only once it is `established`.
  void conclude_handshake(dtls_state state, const certificate_report& report);

  // Files an application-data record and returns the first plaintext that is due. Other records are
  // dropped, so nothing renegotiates.
  [[nodiscard]] buffer_ptr decrypt(const buffer_ptr& packet);
  // True for the first call only.
  bool note_peer_data() { return !peer_data_seen_ && !peer_data_seen_.exchange(true); }
  [[nodiscard]] bool peer_data_seen() const { return peer_data_seen_; }

  void stop_resending();
  void resend_last_flight(const dtls_packet_info& info);

  // Runs `use` on the OpenSSL connection, under the lock.
  template <typename Use>
  auto with_connection(Use use) const {
    const std::lock_guard lock(mutex_);
    return use(session_.native_handle());
  }

 private:
  [[nodiscard]] buffer_ptr encrypt(payload_pieces pieces);
  [[nodiscard]] buffer_ptr gather(payload_pieces pieces, const char* operation) const;
  [[nodiscard]] buffer_ptr read_plaintext_locked();
  void trigger_resend_timer_locked(std::chrono::milliseconds delay);
  void send_flight(const dtls_flight& flight, const dtls_packet_info& info) const;

  const std::weak_ptr<DTLS_interface> owner_;
  std::atomic<bool> initialized_ = false;
  std::atomic<dtls_state> state_ = dtls_state::handshaking;
  std::atomic<bool> peer_data_seen_ = false;

  mutable std::mutex mutex_;  // guards everything below; never held during a call to the owner
  dtls_session session_;
  certificate_report verification_result_;
  std::unique_ptr<reorder_filter> reorder_filter_;  // made for the first record
  dtls_flight last_flight_;
  std::optional<dtls_packet_info> resend_to_;                         // set while last_flight_ is being resent
  std::chrono::milliseconds resend_interval_ = dtls_resend_interval;  // before the next resend of last_flight_
  std::int64_t next_resend_ms_ = 0;
  dtls_timer resend_timer_;
};

}  // namespace ulvo
