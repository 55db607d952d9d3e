/*
 * Runs OpenSSL between two memory BIOs: feed puts one datagram into input_, a handshake step or a
 * read consumes it, and what OpenSSL writes in answer gathers in output_. A memory BIO keeps no
 * datagram boundaries, so take_flight finds them again from the record headers. Application data
 * leaves through write, one record for each call. Both ways out share output_, and write and a
 * failed read empty it, so a flight still waiting there has to be taken first or it is lost.
 */
#include "network/dtls/dtls_session.h"

#include <openssl/bio.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <utility>

#include "foundation/log/log.h"
#include "wire/byte_reader.h"
#include "wire/dtls_record.h"

namespace ulvo {
namespace {

// The length of the record that `records` starts with, or of all that is left when that is less.
std::size_t first_record_length(byte_view records) {
  // The length field counts only the body. A body of 100 bytes makes a record of 113 with the
  // 13-byte header; the minimum keeps a cut-off record from reaching past the end.
  const std::size_t body = reader_at(records, dtls_record_length_offset).u16_be();
  return std::min(dtls_record_header_size + body, records.size());
}

// A record never spans datagrams (RFC 6347, section 4.1.1). OpenSSL keeps each within the MTU.
std::size_t first_datagram_length(byte_view records, std::size_t mtu) {
  // The first record is taken even when it alone exceeds the MTU, so a caller's loop always moves
  // on. With an MTU of 1300 and records of 600, 500 and 400 bytes, the length grows to 1100 and
  // stops, as 1500 would be too long; the 400 start the next datagram.
  std::size_t length = first_record_length(records);
  while (length < records.size()) {
    const std::size_t longer = length + first_record_length(records.subspan(length));
    if (longer > mtu) break;
    length = longer;
  }
  return length;
}

void discard_content(BIO* memory) {
  if (BIO_ctrl_pending(memory) > 0) BIO_reset(memory);
}

// What the buffer held is not carried over to a new one, so callers use it only for bytes they are
// about to overwrite.
buffer_ptr with_capacity(buffer_ptr buffer, std::size_t capacity) {
  if (buffer && buffer.room().size() >= capacity) return buffer;
  return make_buffer(capacity);
}

}  // namespace

// The members are set only once both BIOs exist; after a failure connection_ is still null and the
// local owners free what was made. An MTU that OpenSSL refuses is logged but does not fail the
// call.
bool dtls_session::open(SSL_CTX& context, dtls_role role, std::size_t mtu) {
  const auto fail = [this](const char* reason) {
    ULVO_LOG_ERROR(log_module::general) << "DTLSHandler::setup_dtls_connection - " << reason << " this=" << handler_;
    log_errors(handler_);
    return false;
  };

  openssl_ptr<SSL> connection(SSL_new(&context));
  if (!connection) return fail("cannot create new SSL");
  if (SSL_version(connection.get()) != DTLS1_2_VERSION) return fail("SSL verison is not matching, expecting DTLS 1.2");
  const auto link_mtu = static_cast<long>(mtu);
  if (SSL_set_mtu(connection.get(), link_mtu) <= 0 || DTLS_set_link_mtu(connection.get(), link_mtu) != 1)
    log_errors(handler_);

  // An empty memory BIO reads as "try again", as a socket does. Were it the end of the data, OpenSSL would abort.
  openssl_ptr<BIO> input(BIO_new(BIO_s_mem()));
  if (!input) return fail("cannot allocate read bio");
  openssl_ptr<BIO> output(BIO_new(BIO_s_mem()));
  if (!output) return fail("cannot allocate write bio");
  // SSL_set_bio takes over both references, so they are released here; keeping them would free
  // each BIO twice.
  input_ = input.release();
  output_ = output.release();
  SSL_set_bio(connection.get(), input_, output_);

  if (role == dtls_role::server) {
    SSL_set_accept_state(connection.get());
  } else {
    SSL_set_connect_state(connection.get());
  }
  connection_ = std::move(connection);
  mtu_ = mtu;
  ULVO_LOG_INFO(log_module::general) << "DTLSHandler::setup_dtls_connection - successfully created the socket this="
                                     << handler_;
  return true;
}

void dtls_session::feed(std::span<const std::uint8_t> datagram) {
  // A failed connection reads nothing more, and must not collect the peer's datagrams.
  discard_content(input_);
  // An empty datagram only clears what was left of the one before.
  if (!datagram.empty()) BIO_write(input_, datagram.data(), static_cast<int>(datagram.size()));
}

void dtls_session::expect_cookie(const dtls_cookies::binding& to) {
  cookie_binding_ = to;
  dtls_cookies::bind(*connection_, cookie_binding_);
  awaiting_cookie_ = true;
}

void dtls_session::advance_handshake() {
  // The flag stays up until a hello passes, so each datagram before that goes to DTLSv1_listen.
  // Once it returns 1, the handshake below goes on from that same hello on this connection.
  if (awaiting_cookie_) {
    const openssl_ptr<BIO_ADDR> unused(BIO_ADDR_new());
    // Otherwise OpenSSL has answered with a cookie of its own, or found the datagram unreadable.
    if (!unused || DTLSv1_listen(connection_.get(), unused.get()) <= 0) {
      log_errors(handler_);
      return;
    }
    awaiting_cookie_ = false;
  }
  // Asked before SSL_do_handshake, which leaves the initial state; it only picks the wording of
  // the log record.
  const bool says_hello = SSL_in_before(connection_.get()) == 1 && SSL_is_server(connection_.get()) == 0;
  const char* const step = says_hello ? "dtls_client::initiate_dtls_handshaker" : "DTLSHandler::HandShakeHandler";
  const int result = SSL_do_handshake(connection_.get());
  handshake_finished_ = result == 1;
  // SSL_get_error looks at the thread's error queue as well as the result, so it comes before any
  // other OpenSSL call. Waiting for the peer's next flight gives SSL_ERROR_WANT_READ, which is no
  // failure; SSL_ERROR_SSL raises failed_ for good.
  const int error = SSL_get_error(connection_.get(), result);
  failed_ = failed_ || (!handshake_finished_ && error == SSL_ERROR_SSL);
  ULVO_LOG_DEBUG(log_module::general) << step << " - handshake ret=" << result << " error=" << error
                                      << " this=" << handler_;
  log_errors(handler_);
}

bool dtls_session::has_output() const { return BIO_ctrl_pending(output_) > 0; }

dtls_flight dtls_session::take_flight() {
  std::uint8_t* output = nullptr;
  // This points into the BIO's own memory without consuming it. Hence each datagram is copied, and
  // the BIO is emptied only after the loop.
  const long output_length = BIO_get_mem_data(output_, &output);
  byte_view records(output, static_cast<std::size_t>(output_length));

  dtls_flight flight;
  while (!records.empty()) {
    if (records.size() > mtu_) {
      ULVO_LOG_DEBUG(log_module::general) << "DTLSHandler::HandShakeHandler - Mesasage is " << records.size()
                                          << " bytes. Using fragmantation. this=" << handler_;
    }
    const std::size_t length = first_datagram_length(records, mtu_);
    flight.push_back(copy_to_buffer(records.first(length)));
    records = records.subspan(length);
  }
  discard_content(output_);
  return flight;
}

dtls_flight dtls_session::renew_flight() {
  if (handshake_finished_ || SSL_is_server(connection_.get()) == 1) return {};
  // Returns 0 while OpenSSL's retransmission timer is still running. Nothing is written then, and
  // the flight is empty unless older output was waiting.
  if (DTLSv1_handle_timeout(connection_.get()) < 0) log_errors(handler_);
  return take_flight();
}

bool dtls_session::has_unread_input() const { return may_hold_early_data_ || SSL_has_pending(connection_.get()) == 1; }

buffer_ptr dtls_session::read(buffer_ptr storage) {
  // Peeking decrypts the record, which tells how much room it needs.
  std::uint8_t first_byte = 0;
  int result = SSL_peek(connection_.get(), &first_byte, 1);
  if (result > 0) {
    // Peeking consumes nothing, so this counts the whole record, first byte included: for 500
    // bytes of plaintext it gives 500, and one SSL_read takes them all.
    const int length = SSL_pending(connection_.get());
    storage = with_capacity(std::move(storage), static_cast<std::size_t>(length));
    result = SSL_read(connection_.get(), storage.data(), length);
  }
  if (result <= 0) {
    may_hold_early_data_ = false;
    if (storage) {
      ULVO_LOG_INFO(log_module::general) << "DTLSHandler::decrypt SSL_read failed - ret=" << result
                                         << " size=" << storage.size()
                                         << " error=" << SSL_get_error(connection_.get(), result)
                                         << " this=" << handler_;
    }
    log_errors(handler_);
    // An alert that the failed read provoked is dropped here, not sent.
    discard_content(output_);
    return {};
  }
  storage.set_size(static_cast<std::size_t>(result));
  return storage;
}

buffer_ptr dtls_session::write(buffer_ptr payload) {
  // An alert that a read provoked would come first in the datagram, and the peer would drop it all.
  discard_content(output_);
  // The size is tested first, so an oversized payload never reaches OpenSSL and the cast to int
  // loses nothing.
  if (payload.size() > SSL3_RT_MAX_PLAIN_LENGTH ||
      SSL_write(connection_.get(), payload.data(), static_cast<int>(payload.size())) <= 0) {
    log_errors(handler_);
    return {};
  }
  // output_ was emptied above, so this is the length of the new record alone. With an AES-GCM
  // suite, 1000 bytes of payload become 13 + 8 + 1000 + 16 = 1037. SSL_write is done with the
  // payload by now, so its buffer may be overwritten.
  const std::size_t length = BIO_ctrl_pending(output_);
  buffer_ptr record = with_capacity(std::move(payload), length);
  const int count = BIO_read(output_, record.data(), static_cast<int>(length));
  if (count <= 0) {
    ULVO_LOG_WARNING(log_module::general) << "DTLSHandler::encrypt - BIO_read return " << count << " this=" << handler_;
    return {};
  }
  record.set_size(length);
  return record;
}

}  // namespace ulvo
