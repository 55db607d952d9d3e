/*
 * Runs the client side of a DTLS handshake and sorts incoming datagrams into DTLS records and
 * plain UDP. init_client_CTX must succeed first; initiate_dtls_handshake then takes the first
 * step, and handle_receive feeds later records to continue_handshake. When that finishes,
 * judge_server decides between established and rejected and tells the owner. Atomic flags record
 * what has arrived and what has been reported, and they shape both the waiting time and the
 * failure status.
 */
#include "network/dtls/dtls_client.h"

#include <utility>

#include "foundation/log/log.h"
#include "foundation/time/clock.h"
#include "network/dtls/dtls_context.h"
#include "network/dtls/srp.h"
#include "network/tls/tls_verification.h"
#include "network/tls/trust_store.h"
#include "platform/aes_instructions.h"
#include "wire/dtls_record.h"

namespace ulvo {
namespace {

constexpr std::size_t client_mtu = 1350;

std::atomic<std::int64_t> live_clients = 0;

}  // namespace

dtls_client::dtls_client(const std::shared_ptr<DTLS_interface>& owner) : DTLSHandler(owner) {
  // The count comes from the increment itself; a separate read could already include another
  // thread's client.
  const std::int64_t count = ++live_clients;
  ULVO_LOG_INFO(log_module::general) << "dtls_client::dtls_client this=" << this << " objects=" << count;
}

dtls_client::~dtls_client() {
  const std::int64_t count = --live_clients;
  ULVO_LOG_INFO(log_module::general) << "dtls_client::~dtls_client this=" << this << " objects=" << count;
}

bool dtls_client::init_client_CTX(const dtls_client_settings& settings) {
  verify_certificate_ = settings.verify_certificate;
  required_ = settings.required;
  expected_host_ = settings.expected_host;

  // A login name alone selects SRP, and create_context then ignores the configured cipher list.
  const bool srp = !settings.login.name.empty();
  const auto context = create_context(
      dtls_role::client, {.ciphers = settings.ciphers, .chacha_first = !has_aes_instructions(), .srp = srp}, this);
  if (!context) return false;

  // OpenSSL finishes the handshake whatever it finds in the chain; judge_server then acts on the result.
  if (tls_verification::setup_ssl_ctx(context.get()) != tls_verification::setup_status::ok) {
    ULVO_LOG_WARNING(log_module::general) << "DTLSHandler::init_client_CTX - failed to access local certificates";
    log_errors(this);
    return false;
  }
  // The flag is handed over here, and continue_handshake collects it after each step.
  if (srp) use_srp_login(*context, settings.login, srp_refused_);
  if (!owner()) {
    ULVO_LOG_WARNING(log_module::general)
        << "dtls_client::setup_dtls_connection - can't initiate resend time becuase m_interface is not available";
  }
  return setup_dtls_connection(*context, dtls_role::client, client_mtu);
}

// False only when the connection was not set up. A missing owner is logged, nothing is sent, and
// the result is still true.
bool dtls_client::initiate_dtls_handshake(const dtls_packet_info& server) {
  if (!is_initialized()) return false;
  if (owner()) {
    // Cleared first, so that give_up_after and report_plain_peer judge by the records of this
    // attempt.
    dtls_record_received_ = false;
    // There is no datagram from the server yet, so the step starts with empty input.
    continue_handshake({}, server);
    ULVO_LOG_DEBUG(log_module::general) << "dtls_client::initiate_dtls_handshake - sent, resending timer, dtime="
                                        << now_ms() - server.start_ms << " this=" << this;
  } else {
    ULVO_LOG_WARNING(log_module::general) << "dtls_client::initiate_dtls_handshake - can't initiate dtls handshake "
                                             "becuase m_interface is not available this="
                                          << this;
  }
  ULVO_LOG_INFO(log_module::general) << "dtls_client::initiate_dtls_handshake - successfully initiated the socket this="
                                     << this;
  return true;
}

buffer_ptr dtls_client::handle_receive(buffer_ptr packet, const dtls_packet_info& info) {
  // Rejection is final: from then on plain datagrams are dropped as well as DTLS records.
  if (packet.bytes().empty() || get_state() == dtls_state::rejected) return {};
  if (!is_dtls_record(packet.bytes())) return receive_plain(std::move(packet));

  if (get_state() == dtls_state::handshaking) {
    // Set before the step and whatever its outcome: one datagram that looks like DTLS is enough to
    // restore the full handshake time-out.
    dtls_record_received_ = true;
    continue_handshake(packet.bytes(), info);
    // One datagram can carry several records, so application data may follow those that complete
    // the handshake.
    return next_plaintext();
  }
  // Data stops the resends only now. Earlier it may have overtaken a lost last flight, which a resend brings back.
  if (is_dtls_application_data(packet.bytes()) && note_peer_data()) {
    stop_resending();
    ULVO_LOG_DEBUG(log_module::general)
        << "dtls_client::handle_receive - timer was canceled due to client received dtls payload";
  }
  return decrypt(packet);
}

buffer_ptr dtls_client::receive_plain(buffer_ptr packet) {
  if (is_handshake_finished()) return {};
  if (required_) {
    // This flag is raised before gave_up_ is read, while give_up raises gave_up_ before it reads
    // this one. If the two run at once, at least one side sees the other's flag, so the report is
    // not lost; the exchange in report_plain_peer keeps it from being made twice.
    plain_held_back_ = true;
    if (gave_up_) report_plain_peer();
    return {};
  }
  // Later plain datagrams skip the report but are still handed back.
  if (!plain_reported_) {
    stop_resending();
    ULVO_LOG_DEBUG(log_module::general)
        << "dtls_client::handle_receive - timer was canceled due to client received non dtls payload";
    report_plain_peer();
  }
  return packet;
}

void dtls_client::give_up(DTLS_interface& network, const dtls_packet_info& info) {
  gave_up_ = true;
  // report_plain_peer acts only while the state is handshaking, so it comes before the base class
  // gives up.
  if (plain_held_back_) report_plain_peer();
  DTLSHandler::give_up(network, info);
}

std::chrono::milliseconds dtls_client::give_up_after() const {
  // With a plain datagram held back and no DTLS record seen, the wait is 3000 ms; in every other
  // case it is dtls_handshake_timeout.
  return plain_held_back_ && !dtls_record_received_ ? dtls_plain_answer_wait : dtls_handshake_timeout;
}

void dtls_client::report_plain_peer() {
  // The state is tested first, so that a call outside the handshake does not use up the single
  // report. The exchange lets just one of several threads go on.
  if (get_state() != dtls_state::handshaking || plain_reported_.exchange(true)) return;
  // A DTLS record shows that the server does speak DTLS, so the handshake counts as failed and not
  // as met by a plain peer.
  report_failure(dtls_record_received_ ? dtls_status::failed : dtls_status::plain_peer, get_verification_result());
}

void dtls_client::continue_handshake(std::span<const std::uint8_t> datagram, const dtls_packet_info& info) {
  const bool finished = HandShakeHandler(datagram, info);
  // The exchange consumes the refusal, so it is reported once. Setting failure_reported_ here
  // keeps the general check below from reporting the same failure again as dtls_status::failed.
  if (srp_refused_.exchange(false)) {
    failure_reported_ = true;
    report_failure(dtls_status::srp_refused, default_certificate_info());
  }
  // A finished handshake says nothing yet about the certificate; the owner hears of success only
  // from judge_server.
  if (finished) judge_server(info);
  // A cipher list that cannot work with the server's certificate, for one: waiting would only end in a time-out.
  if (!finished && handshake_failed() && !failure_reported_.exchange(true)) {
    report_failure(dtls_status::failed, get_verification_result());
  }
}

void dtls_client::judge_server(const dtls_packet_info& info) {
  certificate_report report;
  with_connection(
      [&](const SSL* connection) { tls_verification::verify_certificate(expected_host_, connection, report); });
  // Entries left by the verification are drained here, as a stale one could make a later
  // SSL_get_error report a failure.
  log_errors(this);

  if (!accepts(report.status)) {
    // The state is settled before the owner is told, here and on success, so that the owner's
    // callback does not run with the handshake still open.
    conclude_handshake(dtls_state::rejected, report);
    stop_resending();
    ULVO_LOG_DEBUG(log_module::general) << "dtls_client::handle_receive - timer was canceled. dtls handshake failed "
                                           "due to problem in certificate verifying";
    report_failure(dtls_status::not_verified, report);
    return;
  }

  // Resending is not stopped on this path, unlike on rejection; handle_receive does that when the
  // first application data arrives.
  conclude_handshake(dtls_state::established, report);
  if (const auto network = owner()) {
    network->dtls_handshake_complete(info, report);
  } else {
    ULVO_LOG_DEBUG(log_module::general) << "dtls_client::handle_receive - handshake completed but m_interface is not "
                                           "available. can't announce the UdpNeteork";
  }
  ULVO_LOG_DEBUG(log_module::general) << "dtls_client::handle_receive - dtls handshake is completed";
}

bool dtls_client::accepts(certificate_status status) const {
  // With verification switched off every status is accepted, though the report still carries the
  // real one to the owner.
  if (!verify_certificate_ || status == certificate_status::verified) return true;
  // Without an expected host there is no name to match, so only this status is forgiven; any other
  // failure still rejects the server.
  if (status == certificate_status::host_mismatch && expected_host_.empty()) {
    ULVO_LOG_INFO(log_module::general)
        << "dtls_client::handle_receive - TLS certificate hostname verification ignored.";
    return true;
  }
  ULVO_LOG_WARNING(log_module::general) << "dtls_client::handle_receive - TLS certificate verification failed. error: "
                                        << tls_verification::status_text(status)
                                        << "; expected hostname: " << expected_host_;
  return false;
}

void dtls_client::report_failure(dtls_status error, const certificate_report& report) const {
  // The pointer is held in a local for the length of the call. Without an owner the failure goes
  // unreported.
  if (const auto network = owner()) network->dtls_handshake_failed(error, report);
}

void dtls_client::log_resend(resend_event event, std::size_t datagrams, const dtls_packet_info& info) const {
  const std::int64_t waited_ms = now_ms() - info.start_ms;
  switch (event) {
    case resend_event::timer_started:
      ULVO_LOG_DEBUG(log_module::general)
          << "dtls_client::triger_resend_timer - timer was re-triggered dtime=" << waited_ms
          << " start=" << info.start_ms << " this=" << this;
      break;
    case resend_event::flight_resent:
      ULVO_LOG_DEBUG(log_module::general) << "dtls_client::resend_handshake_packet - resending " << datagrams
                                          << " handshake packet(s) delta_time=" << waited_ms << " this=" << this;
      break;
    case resend_event::gave_up:
      ULVO_LOG_DEBUG(log_module::general) << "dtls_client::check_state_timeout - timeout expired but handshake didn't "
                                             "complete - aborting timer delta_time="
                                          << waited_ms << " this=" << this;
      break;
  }
}

}  // namespace ulvo
