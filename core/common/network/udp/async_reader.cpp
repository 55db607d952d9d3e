#include "network/udp/async_reader.h"

#include <array>
#include <boost/asio/dispatch.hpp>
#include <chrono>

namespace ulvo {
namespace {

constexpr std::chrono::seconds no_buffer_retry{1};

// Owned by whichever read or timer wait it has pending.
class pending_read : public std::enable_shared_from_this<pending_read> {
 public:
  pending_read(asio::io_context& io, std::shared_ptr<async_read_handler> handler, const async_read_settings& settings,
               std::uint32_t index)
      : handler_(std::move(handler)), settings_(settings), slot_{settings.socket_index, index}, retry_timer_(io) {}

  void arm() {
    if (!handler_->may_arm(slot_)) return;
    if (!area_.has_buffer()) area_.attach(settings_.buffers.get_receive_buffer(), settings_.headroom);
    if (!area_.has_buffer()) {
      handler_->on_read_stalled(read_stall::no_buffer);
      receive_restart();
    } else if (!settings_.socket->use([this](udp_socket::asio_socket& socket) { read_from(socket); })) {
      handler_->on_read_stalled(read_stall::socket_closed);
    }
  }

 private:
  void read_from(udp_socket::asio_socket& socket) {
    const std::array areas{asio::buffer(area_.body().data(), area_.body().size()),
                           asio::buffer(area_.tail().data(), area_.tail().size())};
    sender_ = {};
    socket.async_receive_from(areas, sender_,
                              [self = shared_from_this()](const boost::system::error_code& error, std::size_t size) {
                                self->complete(error, size);
                              });
  }

  void complete(const boost::system::error_code& error, std::size_t size) {
    // A network that was started anew has other sockets, with reads of their own.
    if (!handler_->should_rearm(slot_, error) || !settings_.socket->is_open()) return;
    const std::size_t capacity = area_.body().size();
    received_datagram datagram{.error = error,
                               .wire_bytes = size,
                               .buffer = area_.take(size, handler_->accepts_large_records()),
                               .socket_index = slot_.socket_index,
                               .sender = sender_};
    arm();
    handler_->on_read_complete(datagram, capacity);
  }

  void receive_restart() {
    retry_timer_.expires_after(no_buffer_retry);
    retry_timer_.async_wait([self = shared_from_this()](const boost::system::error_code& error) {
      if (!error) self->arm();
    });
  }

  const std::shared_ptr<async_read_handler> handler_;
  const async_read_settings settings_;
  const read_slot slot_;
  receive_area area_;
  udp_endpoint sender_;
  asio::steady_timer retry_timer_;
};

}  // namespace

void start_async_reads(asio::io_context& io, std::shared_ptr<async_read_handler> handler,
                       async_read_settings settings) {
  asio::dispatch(io, [&io, handler = std::move(handler), settings = std::move(settings)] {
    for (std::uint32_t index = 0; index < settings.slots; ++index) {
      std::make_shared<pending_read>(io, handler, settings, index)->arm();
    }
  });
}

}  // namespace ulvo
