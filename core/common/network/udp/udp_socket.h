// A UDP socket that one thread may close while others read from it and send on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "platform/asio.h"

namespace ulvo {

class udp_socket {
 public:
  using asio_socket = asio::ip::udp::socket;
  using native_handle_type = asio_socket::native_handle_type;

  // Takes over a socket that is open, bound and non-blocking.
  explicit udp_socket(asio_socket socket);

  // Runs `operation` on the socket and holds off `close` meanwhile, without a lock; false if it is closed already.
  // The operation must neither block nor call out.
  bool use(auto&& operation) {
    const user_count_guard guard(users_);
    if (closed_) return false;
    operation(socket_);
    return true;
  }

  // Sends the pieces as one datagram, at once.
  boost::system::error_code send_to(std::span<const asio::const_buffer> pieces, const asio::ip::udp::endpoint& to);

  // Pending asynchronous operations complete with `operation_aborted`.
  void close();

  bool is_open() const { return !closed_; }
  // The bound address and port; it keeps its value after `close`.
  const asio::ip::udp::endpoint& local_endpoint() const { return local_; }
  // Meaningless after `close`.
  native_handle_type native_handle() const { return native_handle_; }

  // `to` in the form that this socket can send to: Windows wants an IPv4 peer of an IPv6 socket mapped.
  asio::ip::udp::endpoint reachable_form(const asio::ip::udp::endpoint& to) const;

 private:
  class user_count_guard {
   public:
    explicit user_count_guard(std::atomic<std::uint32_t>& users) : users_(users) { ++users_; }
    ~user_count_guard() { --users_; }
    user_count_guard(const user_count_guard&) = delete;
    user_count_guard& operator=(const user_count_guard&) = delete;

   private:
    std::atomic<std::uint32_t>& users_;
  };

  asio_socket socket_;
  asio::ip::udp::endpoint local_;
  native_handle_type native_handle_;
  std::atomic<bool> closed_ = false;
  std::atomic<std::uint32_t> users_ = 0;
};

}  // namespace ulvo
