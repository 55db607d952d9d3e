/*
 * Runs one DTLS connection between two BIOs: receive() puts a datagram into a memory BIO that
 * OpenSSL reads, and what OpenSSL writes goes through a custom BIO straight to transmit_. There is
 * no timer thread, so the owner has to call advance() regularly until the handshake is over. The
 * transmit callback runs inside these calls, and for a client already inside the constructor.
 */
#include "support/sender/crypto/dtls_session.h"

#include <openssl/err.h>

#include <utility>

#include "support/sender/fields.h"

namespace ulvo::testing::sending {
namespace {

constexpr long handshake_mtu = 1350;
constexpr unsigned int flight_repeat_us = 250'000;

}  // namespace

// Goes by the first byte alone: content types 20 (change cipher spec) to 23 (application data).
bool is_dtls_record(octet_view datagram) {
  return !datagram.empty() && datagram[0] >= SSL3_RT_CHANGE_CIPHER_SPEC && datagram[0] <= SSL3_RT_APPLICATION_DATA;
}

std::optional<octets> client_hello_random(octet_view datagram) {
  constexpr std::size_t version_size = 2;
  constexpr std::size_t sequence_and_length_size = 8;
  field_reader in(datagram);
  // The epoch is at offset 3, the handshake type at 13 and the random at 13 + 12 + 2 = 27. Past
  // the end the reader yields zeros, so a datagram that stops before the type gives nullopt; one
  // that stops within the random gives empty octets.
  const bool first_epoch_handshake = in.u8() == SSL3_RT_HANDSHAKE && in.skip(version_size).u16() == 0;
  if (!first_epoch_handshake || in.skip(sequence_and_length_size).u8() != SSL3_MT_CLIENT_HELLO) return std::nullopt;
  const octet_view random = in.skip(DTLS1_HM_HEADER_LENGTH - 1 + version_size).raw(SSL3_RANDOM_SIZE);
  return octets(random.begin(), random.end());
}

dtls_session::dtls_session(const dtls_context& context, sink transmit)
    : transmit_(std::move(transmit)), ssl_(SSL_new(context.handle())), plaintext_(SSL3_RT_MAX_PLAIN_LENGTH) {
  BIO* input = BIO_new(BIO_s_mem());
  BIO* output = BIO_new(output_method());
  require(ssl_ && input != nullptr && output != nullptr, "start a DTLS session");
  // The BIO keeps this object's address, so the session must stay where it was built. Both
  // settings must precede SSL_connect, which already writes.
  BIO_set_data(output, this);
  BIO_set_init(output, 1);
  // From here on the SSL object owns both BIOs and frees them.
  SSL_set_bio(ssl_.get(), input, output);
  SSL_set_mtu(ssl_.get(), handshake_mtu);
  // A constant answer keeps the interval fixed, where OpenSSL's default doubles it after each
  // repeat.
  DTLS_set_timer_cb(ssl_.get(), [](SSL*, unsigned int) { return flight_repeat_us; });
  if (context.role() == dtls_role::server) {
    SSL_set_accept_state(ssl_.get());
  } else {
    SSL_connect(ssl_.get());
  }
}

bool dtls_session::established() const { return SSL_is_init_finished(ssl_.get()) == 1; }

// Reading also drives the handshake.
void dtls_session::receive(octet_view datagram, const sink& deliver) {
  BIO_write(SSL_get_rbio(ssl_.get()), datagram.data(), static_cast<int>(datagram.size()));
  std::size_t size = 0;
  while (SSL_read_ex(ssl_.get(), plaintext_.data(), plaintext_.size(), &size) == 1) deliver({plaintext_.data(), size});
  // The loop ends with a failed read, usually just for want of input. The error queue belongs to
  // the thread, so an entry left there could be blamed on a later call.
  ERR_clear_error();
}

void dtls_session::send(octet_view plaintext) {
  if (established()) SSL_write(ssl_.get(), plaintext.data(), static_cast<int>(plaintext.size()));
}

void dtls_session::advance() {
  // The library returns 0 while its timer is still running and a negative value on failure, so
  // frequent calls do not cause extra repeats.
  if (!established() && !given_up_ && DTLSv1_handle_timeout(ssl_.get()) < 0) {
    given_up_ = true;
    ERR_clear_error();
  }
}

// A memory BIO would lose the boundaries between datagrams.
const BIO_METHOD* dtls_session::output_method() {
  static const BIO_METHOD* const method = [] {
    BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "test sender datagrams");
    BIO_meth_set_write(made, [](BIO* bio, const char* data, int size) {
      const octet_view datagram(reinterpret_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size));
      static_cast<dtls_session*>(BIO_get_data(bio))->transmit_(datagram);
      return size;
    });
    // OpenSSL flushes after writing a flight and takes 0 as a failure, so this command has to
    // succeed.
    BIO_meth_set_ctrl(made, [](BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1L : 0L; });
    return made;
  }();
  return method;
}

}  // namespace ulvo::testing::sending
