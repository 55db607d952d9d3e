// The network side of TsTcpReceiver: resolves, connects, shakes hands, sends the request and reads until it fails.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "inputs/tcp/tcp_address.h"
#include "platform/asio.h"
#include "wire/byte_reader.h"

#include <boost/asio/ssl/stream.hpp>

namespace ulvo {

class tcp_connection_handler {
 public:
  virtual void on_connected() = 0;
  // Returns false to read no more.
  virtual bool on_received(byte_view bytes) = 0;
  // Also when the peer closes. The reason has been logged.
  virtual void on_failed() = 0;

 protected:
  ~tcp_connection_handler() = default;
};

// Everything happens inside the I/O context, which must not run once this object is gone. Destroying it closes the
// socket without a word of TLS, which a silent peer would leave unanswered.
class tcp_connection {
 public:
  // An empty request is not sent.
  tcp_connection(asio::io_context& io, tcp_address address, std::string request, tcp_connection_handler& handler);

 private:
  using error_code = boost::system::error_code;
  using tcp = asio::ip::tcp;

  static constexpr std::size_t read_size = 1316;

  void handle_resolve(const error_code& error, tcp::resolver::results_type endpoints);
  void connect_to_next_endpoint();
  void handle_connect(const error_code& error);
  void start_handshake();
  void handle_handshake(const error_code& error);
  void send_request();
  void handle_write(const error_code& error, std::size_t count);
  void read_next();
  void handle_read(const error_code& error, std::size_t count);
  void fail(const char* step, const std::string& reason);

  // Calls `operation` with the TLS stream, if there is one, or with the socket.
  void with_stream(auto operation) { tls_ ? operation(*tls_) : operation(socket_); }

  const tcp_address address_;
  const std::string request_;
  tcp_connection_handler& handler_;
  tcp::resolver resolver_;
  tcp::resolver::results_type endpoints_;
  tcp::resolver::results_type::const_iterator next_endpoint_;
  tcp::socket socket_;
  std::optional<asio::ssl::context> tls_context_;
  std::optional<asio::ssl::stream<tcp::socket&>> tls_;
  std::array<std::uint8_t, read_size> read_buffer_{};
};

}  // namespace ulvo
