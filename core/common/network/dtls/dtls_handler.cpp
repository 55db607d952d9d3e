/*
 * Carries one end of a connection through its handshake and then its data. Each handshake datagram
 * is fed to the session under the mutex; the flight it yields is kept for the resend timer and
 * sent once the mutex is free. Later, application records pass a reorder filter before they are
 * decrypted, and outgoing pieces are gathered into one buffer and encrypted. No handshake step
 * runs before setup_dtls_connection succeeds, and nothing is encrypted before conclude_handshake
 * sets the state to established.
 */
#include "network/dtls/dtls_handler.h"

#include <algorithm>
#include <utility>

#include "foundation/log/log.h"
#include "foundation/time/clock.h"
#include "recovery/order/reorder_filter.h"
#include "wire/dtls_record.h"

namespace ulvo {
namespace {

constexpr std::size_t max_clear_payload = 1500;

// A lost record is never sent again: what its sender repeats comes in a new one. So the records behind it wait only as
// long as a path may hold one back, or a quiet stream would keep them, and the repairs among them, for seconds.
constexpr int64_t longest_record_hold_ms = 100;

std::unique_ptr<reorder_filter> make_record_filter() {
  return std::make_unique<reorder_filter>(reorder_settings{.packet_rate = 8000,
                                                           .latency_ms = 100,
                                                           .helper = std::make_shared<dtls_reorder_filter_helper>(),
                                                           .name = "dtls",
                                                           .initial_depth = 100,
                                                           .longest_hold_ms = longest_record_hold_ms});
}

}  // namespace

// The owner must not be null, since the timer takes its io context here. It is held weakly
// afterwards, so every later use has to cope with its being gone.
DTLSHandler::DTLSHandler(const std::shared_ptr<DTLS_interface>& owner)
    : owner_(owner), session_(this), resend_timer_(owner->get_io_service()) {}

// Defined here because destroying the unique_ptr needs the complete reorder_filter, which the
// header only declares.
DTLSHandler::~DTLSHandler() = default;

bool DTLSHandler::setup_dtls_connection(SSL_CTX& context, dtls_role role, std::size_t mtu) {
  const std::lock_guard lock(mutex_);
  initialized_ = session_.open(context, role, mtu);
  return initialized_;
}

void DTLSHandler::expect_cookie(const dtls_cookies::binding& to) {
  const std::lock_guard lock(mutex_);
  // Has no effect before setup_dtls_connection has succeeded, so it must be called after it.
  if (initialized_) session_.expect_cookie(to);
}

bool DTLSHandler::is_handshake_finished() const {
  const std::lock_guard lock(mutex_);
  return session_.is_handshake_finished();
}

bool DTLSHandler::has_pending_output() const {
  const std::lock_guard lock(mutex_);
  return initialized_ && !session_.is_handshake_finished() && session_.has_output();
}

certificate_report DTLSHandler::get_verification_result() const {
  const std::lock_guard lock(mutex_);
  return verification_result_;
}

bool DTLSHandler::HandShakeHandler(std::span<const std::uint8_t> datagram, const dtls_packet_info& info) {
  std::unique_lock lock(mutex_);
  // Turning away a finished session is what makes true come only once: a second thread with a
  // datagram waits for the mutex and then finds the handshake over.
  if (!initialized_ || session_.is_handshake_finished() || owner_.expired()) return false;

  ULVO_LOG_DEBUG(log_module::general) << "DTLSHandler::HandShakeHandler - received handshake packet with "
                                      << datagram.size() << "bytes. this=" << this;
  session_.feed(datagram);
  session_.advance_handshake();
  const bool finished = session_.is_handshake_finished();
  // Taken before the failure is looked at, so an alert is in `flight` and still goes out below,
  // while the reset of `resend_to_` keeps it from being repeated.
  const dtls_flight flight = session_.take_flight();
  if (session_.has_failed()) {
    ULVO_LOG_WARNING(log_module::general) << "DTLSHandler::HandShakeHandler - the handshake failed this=" << this;
    resend_to_.reset();
    resend_timer_.cancel();
  } else if (!flight.empty()) {
    last_flight_ = flight;
    // A new flight replaces the one before and starts over with the shortest interval. Its time
    // limit counts from the `start_ms` of the datagram it answers.
    resend_to_ = info;
    resend_interval_ = dtls_resend_interval;
    trigger_resend_timer_locked(resend_interval_);
  } else if (!finished) {
    // The timer stays as it was, so the earlier flight is still repeated while the fragments
    // gather.
    ULVO_LOG_DEBUG(log_module::general) << "DTLSHandler::HandShakeHandler - received fragmented packet this=" << this;
  }
  lock.unlock();

  for (const buffer_ptr& sent : flight) {
    ULVO_LOG_DEBUG(log_module::general) << "DTLSHandler::HandShakeHandler - sent handshake packet with " << sent.size()
                                        << " bytes. this=" << this;
  }
  send_flight(flight, info);
  return finished;
}

bool DTLSHandler::handshake_failed() const {
  const std::lock_guard lock(mutex_);
  return session_.has_failed();
}

void DTLSHandler::conclude_handshake(dtls_state state, const certificate_report& report) {
  const std::lock_guard lock(mutex_);
  verification_result_ = report;
  state_ = state;
}

void DTLSHandler::send_flight(const dtls_flight& flight, const dtls_packet_info& info) const {
  // The owner is held for the whole loop, so it cannot go away between two datagrams. If it is
  // already gone, the flight is dropped.
  if (const auto network = owner()) {
    for (const buffer_ptr& datagram : flight) network->dtls_send_packet(datagram, info);
  }
}

// The caller holds the mutex and has set `resend_to_`, which is dereferenced here.
void DTLSHandler::trigger_resend_timer_locked(std::chrono::milliseconds delay) {
  const std::int64_t now = now_ms();
  next_resend_ms_ = now + delay.count();
  // Wakes for the end too, which may come before the next resend.
  const std::int64_t end_ms = resend_to_->start_ms + give_up_after().count() + 1;
  // With a start at 0, a limit of 30,000 ms and a resend due at 31,500, this wakes at 30,001, the
  // first moment at which check_state_timeout gives up. The outer max keeps the delay from going
  // negative when that moment has passed.
  const std::int64_t wake_ms = std::max(std::min(next_resend_ms_, end_ms), now);
  resend_timer_.start(std::chrono::milliseconds(wake_ms - now),
                      [self = shared_from_this()] { self->check_state_timeout(); });
  log_resend(resend_event::timer_started, last_flight_.size(), *resend_to_);
}

void DTLSHandler::check_state_timeout() {
  // Taken before the mutex and so released after it: if this is the last reference, the owner's
  // destructor must not run under the lock.
  const auto network = owner();
  std::unique_lock lock(mutex_);
  if (!network || !resend_to_) return;

  const dtls_packet_info info = *resend_to_;
  const std::int64_t now = now_ms();
  if (now - info.start_ms > give_up_after().count()) {
    // Cleared before the unlock, so that a second call finds nothing to resend and does not give
    // the peer up again.
    resend_to_.reset();
    lock.unlock();
    log_resend(resend_event::gave_up, 0, info);
    give_up(*network, info);
    return;
  }
  if (now < next_resend_ms_) {
    // Adding the remainder to the present gives about the same due time, so an early call does not
    // postpone the resend.
    trigger_resend_timer_locked(std::chrono::milliseconds(next_resend_ms_ - now));
    return;
  }
  if (dtls_flight renewed = session_.renew_flight(); !renewed.empty()) last_flight_ = std::move(renewed);
  // The waits run 122, 244, 488, 976, 1952 and then 2000 ms for as long as the flight stays
  // unanswered.
  resend_interval_ = std::min(2 * resend_interval_, dtls_max_resend_interval);
  trigger_resend_timer_locked(resend_interval_);
  lock.unlock();
  resend_last_flight(info);
}

void DTLSHandler::resend_last_flight(const dtls_packet_info& info) {
  std::unique_lock lock(mutex_);
  // A copy, because another handshake step may replace `last_flight_` while this one is being
  // sent.
  const dtls_flight flight = last_flight_;
  lock.unlock();
  log_resend(resend_event::flight_resent, flight.size(), info);
  send_flight(flight, info);
}

void DTLSHandler::stop_resending() {
  const std::lock_guard lock(mutex_);
  // The reset matters as well as the cancel: a callback that is already waiting for the mutex then
  // finds nothing to do.
  resend_to_.reset();
  resend_timer_.cancel();
}

void DTLSHandler::clear_handshake_timer() {
  stop_resending();
  ULVO_LOG_INFO(log_module::general) << "DTLSHandler::clear_handshake_timer - timer was canceled this=" << this;
}

buffer_ptr DTLSHandler::decrypt(const buffer_ptr& packet) {
  if (!is_dtls_application_data(packet.bytes()) || packet.size() < dtls_record_header_size) return {};

  const std::lock_guard lock(mutex_);
  if (!reorder_filter_) reorder_filter_ = make_record_filter();
  reorder_filter_->put(packet);
  // What comes back need not belong to `packet`, which may itself have to wait in the filter for a
  // record before it.
  return read_plaintext_locked();
}

buffer_ptr DTLSHandler::next_plaintext() {
  if (state_ != dtls_state::established) return {};
  const std::lock_guard lock(mutex_);
  return read_plaintext_locked();
}

buffer_ptr DTLSHandler::read_plaintext_locked() {
  if (session_.has_unread_input()) {
    // Input that the session already has comes before the next record of the filter, which keeps
    // the data in order.
    if (buffer_ptr plaintext = session_.read({})) return plaintext;
  }
  // A forged or repeated record yields nothing, and must not hold up those behind it.
  for (buffer_ptr record; reorder_filter_ && reorder_filter_->get(record);) {
    session_.feed(record.bytes());
    // The record's buffer is handed to the session, and the exchange leaves `record` empty for the
    // next round.
    if (buffer_ptr plaintext = session_.read(std::exchange(record, {}))) return plaintext;
  }
  return {};
}

buffer_ptr DTLSHandler::handle_send(payload_pieces pieces) {
  // Both are asked because the handshake finishes shortly before conclude_handshake changes the
  // state. In between, payloads are refused and not sent in the clear.
  if (state_ == dtls_state::handshaking && !is_handshake_finished()) {
    if (asio::buffer_size(pieces) <= max_clear_payload) return gather(pieces, "handle_send");
    ULVO_LOG_ERROR(log_module::general)
        << "DTLSHandler::handle_send - required buffers do not fit into 1500 bytes. this=" << this;
    return {};
  }
  buffer_ptr record = state_ == dtls_state::established ? encrypt(pieces) : buffer_ptr{};
  if (!record) {
    ULVO_LOG_WARNING(log_module::general)
        << "DTLSHandler::handle_send - can't send bytes. probably due to not completed DTLS hand shake. this=" << this;
  }
  return record;
}

buffer_ptr DTLSHandler::encrypt(payload_pieces pieces) {
  buffer_ptr payload = gather(pieces, "encrypt");
  if (!payload || payload.size() == 0) return {};
  // Locked only after gather, which calls the owner for a buffer.
  const std::lock_guard lock(mutex_);
  return session_.write(std::move(payload));
}

buffer_ptr DTLSHandler::gather(payload_pieces pieces, const char* operation) const {
  const auto network = owner();
  if (!network) {
    ULVO_LOG_ERROR(log_module::general) << "DTLSHandler::" << operation << " - failed to allocate buffer this=" << this;
    return {};
  }
  const std::size_t length = asio::buffer_size(pieces);
  buffer_ptr payload = network->get_buffer();
  if (!payload || payload.room().size() < length) payload = make_buffer(length);
  // The target is cut to `length`, so a roomier buffer from the owner still ends up with exactly
  // the size of the pieces.
  payload.set_size(asio::buffer_copy(asio::buffer(payload.data(), length), pieces));
  return payload;
}

}  // namespace ulvo
