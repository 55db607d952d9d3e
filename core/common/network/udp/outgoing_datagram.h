// The pieces of one datagram to send, and the buffers that keep them alive. Nothing is copied.
#pragma once

#include <boost/container/small_vector.hpp>
#include <cstddef>
#include <cstdint>
#include <span>

#include "foundation/buffer/buffer_ptr.h"
#include "foundation/buffer/buffer_slice.h"
#include "network/udp/udp_socket.h"

namespace ulvo {

class outgoing_datagram {
 public:
  static constexpr std::size_t usual_pieces = 3;
  using piece_list = boost::container::small_vector<asio::const_buffer, usual_pieces>;

  // The buffer without its first `skip` bytes.
  explicit outgoing_datagram(const buffer_ptr& buffer, std::uint32_t skip = 0);
  // Missing and empty parts are passed over.
  explicit outgoing_datagram(std::span<const buffer_ptr> parts);
  explicit outgoing_datagram(std::span<const buffer_slice> slices);

  // Copies the pieces into one, unless there is only one.
  void join();

  const piece_list& pieces() const { return pieces_; }
  std::span<const asio::const_buffer> view() const { return {pieces_.data(), pieces_.size()}; }
  bool empty() const { return pieces_.empty(); }

 private:
  void append(const buffer_ptr& owner, std::span<const std::uint8_t> piece);

  piece_list pieces_;
  boost::container::small_vector<buffer_ptr, usual_pieces> owners_;
};

// Starts an asynchronous send, which ends by calling `on_done(error)` on the I/O context. False if the socket is
// closed.
template <typename Completion>
bool start_send(udp_socket& socket, const asio::ip::udp::endpoint& to, outgoing_datagram datagram, Completion on_done) {
  const outgoing_datagram::piece_list pieces = datagram.pieces();
  return socket.use([&](udp_socket::asio_socket& open) {
    open.async_send_to(pieces, socket.reachable_form(to),
                       [held = std::move(datagram), on_done = std::move(on_done)](
                           const boost::system::error_code& error, std::size_t) { on_done(error); });
  });
}

}  // namespace ulvo
