/*
 * Runs the server's end of a connection, from loading its certificate to letting the peer go.
 * Datagrams go to the handshake until it finishes, which stores the certificate report, releases
 * the handshake slot and tells the owner; after that they are decrypted. A death timer ends peers
 * that do not finish or that nobody keeps: it wakes at least once a second, works out the deadline
 * anew and reports an overdue peer to the owner. Calls to keep_peer, displace and retire only set
 * flags and timers, which the timer's callback then obeys.
 */
#include "network/dtls/dtls_server.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <string_view>

#include "foundation/log/log.h"
#include "foundation/system/random.h"
#include "foundation/time/clock.h"
#include "network/dtls/dtls_context.h"
#include "network/tls/tls_verification.h"
#include "wire/dtls_record.h"

namespace ulvo {
namespace {

std::atomic<std::int64_t> live_servers = 0;

// Without a callback of ours, OpenSSL would ask at the terminal.
int dtls_password_callback_impl(char* out, int capacity, int /*purpose*/, void* pass_phrase) {
  // The pointer is the one use_private_key registered. The copy stops at `capacity` and adds no
  // terminator, since OpenSSL goes by the returned length.
  const std::string_view text = *static_cast<const std::string_view*>(pass_phrase);
  return static_cast<int>(text.copy(out, static_cast<std::size_t>(capacity)));
}

bool use_private_key(SSL_CTX& context, const std::string& key_file, std::string_view pass_phrase) {
  SSL_CTX_set_default_passwd_cb(&context, dtls_password_callback_impl);
  SSL_CTX_set_default_passwd_cb_userdata(&context, &pass_phrase);
  const bool loaded = SSL_CTX_use_PrivateKey_file(&context, key_file.c_str(), SSL_FILETYPE_PEM) == 1;
  // The user data points at a parameter of this function, so neither setting may stay in the
  // context after the return.
  SSL_CTX_set_default_passwd_cb(&context, nullptr);
  SSL_CTX_set_default_passwd_cb_userdata(&context, nullptr);
  return loaded;
}

}  // namespace

std::int64_t dtls_server::live_count() { return live_servers; }

std::size_t dtls_server::random_mtu() { return static_cast<std::size_t>(random_in_range(min_mtu, max_mtu)); }

dtls_server::dtls_server(const std::shared_ptr<DTLS_interface>& owner, std::size_t mtu, handshake_slot slot)
    : DTLSHandler(owner), mtu_(mtu), slot_(std::move(slot)), death_timer_(owner->get_io_service()) {
  // The result of this very increment is logged; reading the counter again could show another
  // thread's change.
  const std::int64_t count = ++live_servers;
  ULVO_LOG_INFO(log_module::general) << "dtls_server::dtls_server this=" << this << " objects=" << count;
}

dtls_server::~dtls_server() {
  const std::int64_t count = --live_servers;
  ULVO_LOG_INFO(log_module::general) << "dtls_server::~dtls_server this=" << this << " objects=" << count;
}

void dtls_server::set_srp_users(std::span<const srp_user> users) {
  for (const srp_user& user : users) add_srp_user(user);
}

void dtls_server::add_srp_user(const srp_user& user) { srp_.add(user); }

bool dtls_server::init_server_CTX(const dtls_server_settings& settings, dtls_packet_info& peer) {
  peer_ = peer.endpoint;
  // Whether the context supports SRP is settled here, so users have to be added before this call.
  const auto context = create_context(dtls_role::server, {.ciphers = settings.ciphers, .srp = !srp_.empty()}, this);
  if (!context || !load_identity(*context, settings)) {
    log_errors(this);
    return false;
  }
  if (!srp_.empty()) srp_.install(*context, this);
  if (cookies_) dtls_cookies::install(*context);

  // Written into the caller's info, so that a resend limit counted from it begins with the setup
  // and not when the info was made.
  peer.start_ms = now_ms();
  if (!owner()) {
    ULVO_LOG_WARNING(log_module::general)
        << "dtls_server::setup_dtls_connection - can't initiate resend time becuase m_interface is not available this="
        << this;
    return false;
  }
  if (!setup_dtls_connection(*context, dtls_role::server, mtu_)) return false;
  // Must follow the setup, because expect_cookie ignores a session that is not open.
  if (cookies_) expect_cookie({.cookies = cookies_.get(), .peer = peer_});
  return true;
}

bool dtls_server::load_identity(SSL_CTX& context, const dtls_server_settings& settings) const {
  if (settings.certificate_file.empty() || settings.key_file.empty()) {
    ULVO_LOG_WARNING(log_module::general)
        << "dtls_server::init_server_CTX - server context setup without certificate and key file. ep=" << peer_;
    // Not a failure: SRP has suites that authenticate by password and need no certificate.
    return true;
  }
  if (SSL_CTX_use_certificate_chain_file(&context, settings.certificate_file.c_str()) != 1) {
    ULVO_LOG_ERROR(log_module::general) << "dtls_server::init_server_CTX - cannot load certificate file "
                                        << settings.certificate_file << " ep=" << peer_;
    return false;
  }
  if (!use_private_key(context, settings.key_file, settings.pass_phrase)) {
    // The error is only peeked at, so it is still queued when the caller runs log_errors.
    ULVO_LOG_ERROR(log_module::general) << "dtls_server::init_server_CTX - cannot load private key file "
                                        << settings.key_file << " err=" << openssl_error_text(ERR_peek_error())
                                        << " ep=" << peer_;
    return false;
  }
  // Checks that the key belongs to the certificate, so it can only come after both are loaded.
  if (SSL_CTX_check_private_key(&context) != 1) {
    ULVO_LOG_ERROR(log_module::general) << "dtls_server::init_server_CTX - checking the private key failed ep="
                                        << peer_;
    return false;
  }
  return true;
}

buffer_ptr dtls_server::handle_receive(buffer_ptr packet, const dtls_packet_info& info) {
  if (packet.bytes().empty()) {
    trace("bad", packet, info);
  } else if (!is_initialized()) {
    trace("not initialized.", packet, info);
  } else if (!is_dtls_record(packet.bytes())) {
    trace("payload is not dtls.", packet, info);
  } else if (get_state() == dtls_state::established) {
    return receive_established(packet, info);
  } else {
    if (const auto random = read_client_hello_random(packet.bytes())) {
      const std::lock_guard lock(hello_mutex_);
      // Set by the first hello that can be read and not replaced later, so takes_hello can tell a
      // repeated hello from that of another client at the same endpoint.
      if (!first_hello_) first_hello_ = random;
    }
    continue_handshake(packet, info);
    // Empty unless that step left the connection established.
    return next_plaintext();
  }
  return {};
}

bool dtls_server::takes_hello(const dtls_client_random& random) const {
  const std::lock_guard lock(hello_mutex_);
  // Until a hello has been read, any random is accepted.
  return !first_hello_ || first_hello_ == random;
}

void dtls_server::retire() {
  // Set before the rest, so that a timer callback or a displace that comes later returns at once,
  // and a handshake that still finishes is not announced.
  retired_ = true;
  slot_.release();
  clear_handshake_timer();
  cancel_death_timer();
}

buffer_ptr dtls_server::receive_established(const buffer_ptr& packet, const dtls_packet_info& info) {
  // A client sends application data once it has the server's last flight, so the first such record
  // is taken as the sign that it arrived. From then on handshake records go to decrypt, which
  // drops them.
  if (is_dtls_application_data(packet.bytes()) && note_peer_data()) trace("peer complete.", packet, info);

  if (!peer_data_seen()) {
    trace("no peer complete.", packet, info);
    // Nothing acknowledges the last flight; a client that repeats itself has not had it (RFC 6347, section 4.2.4).
    if (is_dtls_handshake_record(packet.bytes())) resend_last_flight(info);
    return {};
  }
  buffer_ptr plaintext = decrypt(packet);
  trace("handshake complete. decrypted.", plaintext, info);
  return plaintext;
}

void dtls_server::continue_handshake(const buffer_ptr& packet, const dtls_packet_info& info) {
  if (HandShakeHandler(packet.bytes(), info)) {
    announce_handshake(info);
    return;
  }
  trace("handshake incomplete.", packet, info);
  // The owner is tested first, so take_refusal is not asked when there is nobody to tell.
  if (const auto network = owner(); network && srp_.take_refusal()) {
    network->dtls_handshake_failed(dtls_status::srp_refused, default_certificate_info());
  }
  // Its place among the handshakes is for another.
  if (handshake_failed() && !is_displaced()) displace();
}

void dtls_server::announce_handshake(const dtls_packet_info& info) {
  certificate_report report;
  // The certificate is read under the handler's mutex into a local report, which can then be
  // passed to the owner without it.
  with_connection(
      [&](const SSL* connection) { tls_verification::fill_certificate_details_on_server_side(connection, report); });
  // Before the state changes, for the death timer reads it once the peer is established.
  last_taken_ms_ = now_ms();
  conclude_handshake(dtls_state::established, report);
  slot_.release();
  // Ends the timed repeats even though the client may have missed the last flight. From here
  // receive_established repeats it, when the client repeats its own.
  clear_handshake_timer();
  if (retired_) return;
  if (kept_) {
    cancel_death_timer();
  } else {
    // Replaces the wait for the handshake with one for somebody to claim the peer; keep_peer or
    // retire ends it.
    arm_death_timer(dtls_handshake_timeout);
  }

  if (const auto network = owner()) {
    network->dtls_handshake_complete(info, report);
  } else {
    ULVO_LOG_DEBUG(log_module::general) << "dtls_server::handle_receive - handshake completed but m_interface is not "
                                           "available. can't announce the UdpNetwork ep="
                                        << info.endpoint << " this=" << this;
  }
  ULVO_LOG_DEBUG(log_module::general) << "dtls_server::handle_receive - dtls handshake is completed ep="
                                      << info.endpoint << " this=" << this;
}

void dtls_server::trigger_death_timer() {
  added_ms_ = now_ms();
  arm_death_timer(dtls_handshake_timeout);
  ULVO_LOG_INFO(log_module::general) << "dtls_server::trigger_death_timer - timer was re-triggered. ep=" << peer_
                                     << " this=" << this;
}

void dtls_server::arm_death_timer(std::chrono::milliseconds delay) {
  // It looks again at least every second, for the time it waits for may change meanwhile.
  constexpr std::chrono::milliseconds longest_wait{1000};
  // The cast is needed because shared_from_this gives the base type. The reference in the callback
  // keeps the server alive while the timer waits, so retire has to cancel it.
  death_timer_.start(std::min(delay, longest_wait),
                     [self = std::static_pointer_cast<dtls_server>(shared_from_this())] { self->on_death_timer(); });
}

void dtls_server::cancel_death_timer() {
  if (death_timer_.cancel()) {
    ULVO_LOG_INFO(log_module::general) << "dtls_server::cancel_death_timer - timer was re-triggered. ep=" << peer_
                                       << " this=" << this;
  }
}

std::int64_t dtls_server::death_due_ms() const {
  // A server added at 1,000 ms is due at 31,000. If its handshake finishes at 5,000, that becomes
  // 35,000, and once the peer has sent data the unclaimed limit applies instead, counted from when
  // the peer was last taken.
  if (get_state() != dtls_state::established) return added_ms_ + dtls_handshake_timeout.count();
  const auto unclaimed_for = peer_data_seen() ? dtls_unclaimed_peer_timeout : dtls_handshake_timeout;
  return last_taken_ms_ + unclaimed_for.count();
}

void dtls_server::on_death_timer() {
  if (retired_) return;
  // On another thread the handshake may have finished, or a handler been added, before the timer was started.
  const bool established = get_state() == dtls_state::established;
  // Being kept spares an established peer only; one still in its handshake remains bound to the
  // deadline.
  if (established && kept_) return;
  if (!displaced_) {
    if (const std::int64_t left_ms = death_due_ms() - now_ms(); left_ms > 0) {
      // With 12,500 ms left the timer is set for 1,000 and the deadline is worked out again then.
      // A displaced server skips this and ends now.
      arm_death_timer(std::chrono::milliseconds(left_ms));
      return;
    }
  }
  ULVO_LOG_INFO(log_module::general) << "dtls_server::on_death_timer - " << (established ? "unclaimed " : "")
                                     << (displaced_ ? "displaced " : "") << "ep=" << peer_ << " this=" << this;
  slot_.release();
  clear_handshake_timer();
  if (const auto network = owner()) network->dtls_state_unknown_expired(peer_);
}

void dtls_server::displace() {
  if (retired_) return;
  // Set before the timer is armed, because the callback may run at once on another thread and
  // would otherwise find the deadline still ahead. The owner is told from that callback, not from
  // inside this call.
  displaced_ = true;
  slot_.release();
  clear_handshake_timer();
  arm_death_timer(std::chrono::milliseconds(0));
}

void dtls_server::keep_peer() {
  // The flag goes first: if the handshake finishes meanwhile, announce_handshake or the timer's
  // callback finds it set and leaves the peer alone.
  kept_ = true;
  if (get_state() == dtls_state::established) cancel_death_timer();
}

// The running timer is not restarted; it reads the new time when it next wakes.
void dtls_server::note_taken() { last_taken_ms_ = now_ms(); }

void dtls_server::trace(const char* event, const buffer_ptr& packet, const dtls_packet_info& info) const {
  ULVO_LOG_DEBUG(log_module::packets) << "dtls_server::handle_receive " << event << " size=" << packet.bytes().size()
                                      << " ep=" << info.endpoint << " this=" << this;
}

// The base class reports timer_started while it holds its mutex, so nothing here may call a method
// that locks it, such as is_handshake_finished.
void dtls_server::log_resend(resend_event event, std::size_t datagrams, const dtls_packet_info& info) const {
  switch (event) {
    case resend_event::timer_started:
      ULVO_LOG_DEBUG(log_module::packets)
          << "dtls_server::triger_resend_timer - timer was re-triggered. ep=" << info.endpoint
          << " buffers=" << datagrams << " this=" << this;
      break;
    case resend_event::flight_resent:
      // The time counts from the info passed in: for a timed resend that is the datagram the
      // flight answered, for one prompted by a repeating client the datagram just received.
      ULVO_LOG_DEBUG(log_module::general)
          << "dtls_server::resend_handshake_packet - resending " << datagrams
          << " handshake packet(s) dtime=" << now_ms() - info.start_ms << " ep=" << info.endpoint << " this=" << this;
      break;
    case resend_event::gave_up:
      ULVO_LOG_WARNING(log_module::general)
          << "dtls_server::check_state_timeout - timeout expired but shandshake didn't complete - aborting timer ep="
          << info.endpoint << " this=" << this;
      break;
  }
}

}  // namespace ulvo
