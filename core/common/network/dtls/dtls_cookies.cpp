/*
 * Screens a peer's hello on a throwaway OpenSSL connection and admits the peer once it repeats a
 * cookie made for its endpoint. OpenSSL makes and checks cookies through the static callbacks
 * generate and verify, so bind stores a binding in the connection, which leads them back to the
 * object and the peer. Both then compute an HMAC over the peer's address and port, with keys
 * copied out under the mutex.
 */
#include "network/dtls/dtls_cookies.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "foundation/log/log.h"
#include "foundation/time/clock.h"
#include "network/crypto/encryption.h"

namespace ulvo {
namespace {

// The slot is reserved once, on first use. Initialisation of a local static is thread-safe, so
// bind and binding_of use the same index from any thread.
int binding_index() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

const dtls_cookies::binding* binding_of(SSL* connection) {
  return static_cast<const dtls_cookies::binding*>(SSL_get_ex_data(connection, binding_index()));
}

// The address family too, so that no IPv4 peer shares its cookie with an IPv6 one.
std::vector<std::uint8_t> peer_bytes(const asio::ip::udp::endpoint& peer) {
  std::vector<std::uint8_t> bytes;
  const asio::ip::address address = peer.address();
  if (address.is_v4()) {
    const auto v4 = address.to_v4().to_bytes();
    bytes.push_back(4);
    bytes.insert(bytes.end(), v4.begin(), v4.end());
  } else {
    const auto v6 = address.to_v6().to_bytes();
    bytes.push_back(6);
    bytes.insert(bytes.end(), v6.begin(), v6.end());
  }
  // High byte first: port 5000 is 0x1388 and adds 0x13, 0x88. With the family byte an IPv4 message
  // is 1 + 4 + 2 = 7 bytes, an IPv6 one 1 + 16 + 2 = 19.
  bytes.push_back(static_cast<std::uint8_t>(peer.port() >> 8));
  bytes.push_back(static_cast<std::uint8_t>(peer.port()));
  return bytes;
}

}  // namespace

dtls_cookies::dtls_cookies() : context_(SSL_CTX_new(DTLS_server_method())) {
  if (!context_ || SSL_CTX_set_min_proto_version(context_.get(), DTLS1_2_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(context_.get(), DTLS1_2_VERSION) != 1) {
    context_.reset();
  } else {
    install(*context_);
  }
  // The previous secret starts as random bytes too, for accepts tries both keys from the start and
  // an empty one could be guessed.
  has_secret_ = random_bytes(current_, secret_bytes) && random_bytes(previous_, secret_bytes);
  renewed_ms_ = now_ms();
  if (!context_ || !has_secret_) {
    ULVO_LOG_ERROR(log_module::general) << "dtls_cookies::dtls_cookies - cannot make cookies; no peer is admitted: "
                                        << take_openssl_error();
  }
}

void dtls_cookies::install(SSL_CTX& context) {
  // Until bind has run on a connection, the callbacks find no binding and refuse.
  SSL_CTX_set_cookie_generate_cb(&context, generate);
  SSL_CTX_set_cookie_verify_cb(&context, verify);
}

void dtls_cookies::bind(SSL& connection, const binding& to) {
  SSL_set_ex_data(&connection, binding_index(), const_cast<binding*>(&to));
}

dtls_cookies::screening dtls_cookies::screen(byte_view datagram, const asio::ip::udp::endpoint& peer) const {
  if (!context_ || !has_secret_) return {};
  // OpenSSL parses the hello and writes the answer; its connection lives for this call only.
  const openssl_ptr<SSL> listener(SSL_new(context_.get()));
  BIO* const input = BIO_new(BIO_s_mem());
  BIO* const output = BIO_new(BIO_s_mem());
  // DTLSv1_listen wants a place for the peer's address, which a memory BIO cannot tell; the
  // endpoint comes from the binding instead.
  const openssl_ptr<BIO_ADDR> unused(BIO_ADDR_new());
  if (!listener || !input || !output || !unused) {
    // BIO_free takes null, so this frees whichever of the two was made. From SSL_set_bio on, the
    // connection owns both.
    BIO_free(input);
    BIO_free(output);
    ERR_clear_error();
    return {};
  }
  SSL_set_bio(listener.get(), input, output);
  const binding to{.cookies = this, .peer = peer};
  bind(*listener, to);

  BIO_write(input, datagram.data(), static_cast<int>(datagram.size()));
  // Positive means that verify accepted the hello's cookie. Otherwise a non-empty `output` holds
  // the request for one, and an empty `output` means the datagram is dropped.
  screening result{.admitted = DTLSv1_listen(listener.get(), unused.get()) > 0};
  // A forged hello is not worth a line in the log.
  ERR_clear_error();
  std::uint8_t* answer = nullptr;
  // `answer` points into memory of `output`, which goes away with the listener, hence the copy.
  const long answer_length = BIO_get_mem_data(output, &answer);
  if (!result.admitted && answer_length > 0) {
    result.answer = copy_to_buffer(byte_view(answer, static_cast<std::size_t>(answer_length)));
  }
  const char* const outcome = result.admitted ? "admitted" : result.answer ? "answered" : "dropped";
  ULVO_LOG_DEBUG(log_module::packets) << "dtls_cookies::screen - " << outcome << " size=" << datagram.size()
                                      << " answer=" << result.answer.bytes().size() << " ep=" << peer;
  return result;
}

int dtls_cookies::generate(SSL* connection, unsigned char* out, unsigned int* length) {
  const binding* const to = binding_of(connection);
  cookie made{};
  if (to == nullptr || !to->cookies->cookie_for(to->peer, made)) return 0;
  std::ranges::copy(made, out);
  *length = static_cast<unsigned int>(made.size());
  return 1;
}

int dtls_cookies::verify(SSL* connection, const unsigned char* given, unsigned int length) {
  const binding* const to = binding_of(connection);
  return to != nullptr && to->cookies->accepts(to->peer, byte_view(given, length)) ? 1 : 0;
}

void dtls_cookies::renew_if_due() const {
  const std::int64_t now = now_ms();
  // Secrets change on use, not by a timer. A cookie made at minute 9 survives a renewal at minute
  // 10 under `previous_`, and is refused after the next renewal, at minute 20 or later.
  if (now - renewed_ms_ < std::chrono::milliseconds(secret_lifetime).count()) return;
  secret next;
  // Filling `next` first leaves both secrets intact on failure, and `renewed_ms_` too, so the next
  // call tries again.
  if (!random_bytes(next, secret_bytes)) return;  // The old one serves a while longer.
  previous_ = std::move(current_);
  current_ = std::move(next);
  renewed_ms_ = now;
}

bool dtls_cookies::cookie_for(const asio::ip::udp::endpoint& peer, cookie& out) const {
  secret key;
  {
    const std::lock_guard lock(mutex_);
    renew_if_due();
    // Copied, so that the HMAC runs without the lock and a renewal meanwhile cannot change the key
    // under it.
    key = current_;
  }
  const std::vector<std::uint8_t> code = hmac_sha256(key, peer_bytes(peer));
  if (code.size() != out.size()) return false;
  std::ranges::copy(code, out.begin());
  return true;
}

bool dtls_cookies::accepts(const asio::ip::udp::endpoint& peer, byte_view given) const {
  // A wrong length is refused before it costs a lock and two HMACs.
  if (given.size() != cookie{}.size()) return false;
  std::array<secret, 2> keys;
  {
    const std::lock_guard lock(mutex_);
    renew_if_due();
    keys = {current_, previous_};
  }
  const std::vector<std::uint8_t> message = peer_bytes(peer);
  return std::ranges::any_of(keys, [&](const secret& key) {
    const std::vector<std::uint8_t> code = hmac_sha256(key, message);
    // The sizes are compared first because CRYPTO_memcmp reads that many bytes of both. Its time
    // does not depend on where they differ, so it does not tell a sender how much of a guess was
    // right.
    return code.size() == given.size() && CRYPTO_memcmp(code.data(), given.data(), given.size()) == 0;
  });
}

}  // namespace ulvo
