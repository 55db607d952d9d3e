#include "network/udp/udp_socket.h"

#include <thread>

namespace ulvo {

udp_socket::udp_socket(asio_socket socket) : socket_(std::move(socket)), native_handle_(socket_.native_handle()) {
  boost::system::error_code ignored;
  local_ = socket_.local_endpoint(ignored);
}

boost::system::error_code udp_socket::send_to(std::span<const asio::const_buffer> pieces,
                                              const asio::ip::udp::endpoint& to) {
  boost::system::error_code error = asio::error::bad_descriptor;
  use([&](asio_socket& socket) { socket.send_to(pieces, reachable_form(to), 0, error); });
  return error;
}

void udp_socket::close() {
  if (closed_.exchange(true)) return;
  // A user that came in before the flag was set is inside one non-blocking call.
  while (users_ != 0) std::this_thread::yield();
  boost::system::error_code ignored;
  socket_.shutdown(asio_socket::shutdown_both, ignored);
  socket_.close(ignored);
}

asio::ip::udp::endpoint udp_socket::reachable_form(const asio::ip::udp::endpoint& to) const {
  if (local_.protocol() == asio::ip::udp::v4() || to.protocol() == asio::ip::udp::v6()) return to;
  return {asio::ip::make_address_v6(asio::ip::v4_mapped, to.address().to_v4()), to.port()};
}

}  // namespace ulvo
