/*
 * Runs one connection as a chain of asynchronous steps, in which each completion handler starts
 * the next, so at most one step is pending at a time. The constructor starts the chain, but no
 * handler runs before the I/O context does. A failed connect moves on to the next resolved
 * address; an error in a later step ends the connection through `fail`. The chain also ends when
 * the handler wants no more bytes, and the I/O context then has no work left from here.
 */
#include "inputs/tcp/tcp_connection.h"

#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/write.hpp>

#include "foundation/log/log.h"
#include "network/tls/trust_store.h"

namespace ulvo {
namespace {

constexpr int send_buffer_bytes = 1024 * 1024;

bool is_address_literal(const std::string& host) {
  boost::system::error_code error;
  asio::ip::make_address(host, error);
  return !error;
}

}  // namespace

tcp_connection::tcp_connection(asio::io_context& io, tcp_address address, std::string request,
                               tcp_connection_handler& handler)
    : address_(std::move(address)), request_(std::move(request)), handler_(handler), resolver_(io), socket_(io) {
  resolver_.async_resolve(address_.host, std::to_string(address_.port), tcp::resolver::address_configured,
                          std::bind_front(&tcp_connection::handle_resolve, this));
}

void tcp_connection::handle_resolve(const error_code& error, tcp::resolver::results_type endpoints) {
  if (error) return fail("handle_resolve", error.message());
  endpoints_ = std::move(endpoints);
  next_endpoint_ = endpoints_.begin();
  connect_to_next_endpoint();
}

void tcp_connection::connect_to_next_endpoint() {
  // Reached for an empty result and also after the last address has refused, since each failed
  // connect comes back here.
  if (next_endpoint_ == endpoints_.end()) {
    ULVO_LOG_DEBUG(log_module::general) << "TsTcpReceiver::handle_resolve  empty resolve";
    return handler_.on_failed();
  }
  // The iterator moves on before the attempt, so a failure finds the next address ready.
  const tcp::endpoint endpoint = (next_endpoint_++)->endpoint();

  // The receive buffer keeps the system's size, which grows with the window that the stream needs.
  error_code ignored;
  // A socket left over from a failed attempt has to be closed before it can be opened for an
  // address of another family. Errors up to the connect are dropped, because a socket that cannot
  // be used makes the connect itself fail.
  socket_.close(ignored);
  socket_.open(endpoint.protocol(), ignored);
  socket_.set_option(tcp::socket::send_buffer_size(send_buffer_bytes), ignored);
  socket_.set_option(tcp::socket::reuse_address(true), ignored);

  ULVO_LOG_DEBUG(log_module::general) << "TsTcpReceiver::handle_resolve " << endpoint.address();
  socket_.async_connect(endpoint, std::bind_front(&tcp_connection::handle_connect, this));
}

void tcp_connection::handle_connect(const error_code& error) {
  if (error) {
    ULVO_LOG_ERROR(log_module::general) << "TsTcpReceiver::handle_connect " << error.message();
    connect_to_next_endpoint();
  } else if (address_.type == ts_receiver_type::https) {
    start_handshake();
  } else {
    send_request();
  }
}

void tcp_connection::start_handshake() {
  tls_context_.emplace(asio::ssl::context::tls_client);
  // The trust settings go into the context before the stream is made from it.
  const auto trust = tls_verification::setup_ssl_ctx(tls_context_->native_handle());
  if (trust != tls_verification::setup_status::ok) {
    return fail("handle_connect", std::string(tls_verification::setup_status_text(trust)));
  }

  // From here on `with_stream` picks TLS. The stream refers to `socket_` and the context, which
  // are declared before it and so outlive it.
  tls_.emplace(socket_, *tls_context_);
  tls_->set_verify_mode(asio::ssl::verify_peer);
  tls_->set_verify_callback(asio::ssl::host_name_verification(address_.host));
  // A server with several names picks its certificate by this one. RFC 6066 allows no address there.
  if (!is_address_literal(address_.host)) SSL_set_tlsext_host_name(tls_->native_handle(), address_.host.c_str());

  tls_->async_handshake(asio::ssl::stream_base::client, std::bind_front(&tcp_connection::handle_handshake, this));
}

void tcp_connection::handle_handshake(const error_code& error) {
  if (error) return fail("handle_handshake", error.message());
  send_request();
}

void tcp_connection::send_request() {
  // Reported before the request goes out, so for HTTP it says nothing yet about the server's
  // answer.
  handler_.on_connected();
  if (request_.empty()) return read_next();
  with_stream([this](auto& stream) {
    // Completes only when the whole request is written or an error occurs; `request_` is a member
    // because the buffer must stay valid until then.
    asio::async_write(stream, asio::buffer(request_), std::bind_front(&tcp_connection::handle_write, this));
  });
}

void tcp_connection::handle_write(const error_code& error, std::size_t /*count*/) {
  if (error) return fail("handle_write", error.message());
  read_next();
}

void tcp_connection::read_next() {
  with_stream([this](auto& stream) {
    stream.async_read_some(asio::buffer(read_buffer_), std::bind_front(&tcp_connection::handle_read, this));
  });
}

void tcp_connection::handle_read(const error_code& error, std::size_t count) {
  if (error) return fail("handle_read", error.message());
  // The view points into `read_buffer_`, which the next read overwrites, so the handler has to be
  // done with the bytes when it returns.
  if (handler_.on_received(byte_view(read_buffer_).first(count))) read_next();
}

void tcp_connection::fail(const char* step, const std::string& reason) {
  ULVO_LOG_ERROR(log_module::general) << "TsTcpReceiver::" << step << " " << reason;
  handler_.on_failed();
}

}  // namespace ulvo
