#include "network/udp/polled_reader.h"

#include <algorithm>

#include "foundation/log/log.h"
#include "network/udp/receive_errors.h"

namespace ulvo {

int polled_reader::read_pass(udp_socket& socket, std::uint32_t socket_index, const receive_buffers& buffers) {
  int count = 0;
  bool go_on = true;
  while (go_on && count < max_datagrams_per_pass && handler_.is_polling()) {
    ULVO_LOG_DEBUG(log_module::packets) << owner_ << "::receive_single";
    const auto batch = prepare_batch(static_cast<std::size_t>(max_datagrams_per_pass - count), buffers);
    if (batch.empty()) {
      ULVO_LOG_ERROR(log_module::general) << owner_ << "::receive_single - NO BUFFERS";
      break;
    }
    platform::batch_result result;
    if (!socket.use([&](udp_socket::asio_socket& open) { result = platform::read_datagrams(open, batch); })) break;

    for (const platform::datagram_read& read : batch.first(result.count)) {
      if (!handler_.is_polling()) return count;
      if (receive_single(read, socket_index)) {
        ++count;
      } else {
        go_on = false;  // The rest of the batch has left the socket, so it is delivered all the same.
      }
    }
    if (result.error && handler_.is_polling()) {
      ULVO_LOG_DEBUG(log_module::packets) << owner_ << "::receive_single no data, recvfrom return code=-1";
      report(result.error, socket_index);
      break;
    }
  }
  return count;
}

void polled_reader::release_buffers() {
  for (receive_area& area : areas_) area.release();
}

// Shorter than wanted when the pool runs dry.
std::span<platform::datagram_read> polled_reader::prepare_batch(std::size_t wanted, const receive_buffers& buffers) {
  std::size_t ready = 0;
  for (; ready < std::min(wanted, areas_.size()); ++ready) {
    receive_area& area = areas_[(oldest_ + ready) % areas_.size()];
    if (!area.has_buffer()) area.attach(buffers.get_receive_buffer(), headroom_);
    if (!area.has_buffer()) break;
    reads_[ready].body = area.body();
    reads_[ready].tail = area.tail();
  }
  return std::span(reads_).first(ready);
}

buffer_ptr polled_reader::take_oldest(const platform::datagram_read& read) {
  receive_area& area = areas_[oldest_];
  oldest_ = (oldest_ + 1) % areas_.size();
  buffer_ptr datagram = area.take(read.size, read.size > read.body.size() && handler_.expects_ciphertext());
  area.release();
  return datagram;
}

// False for an empty datagram.
bool polled_reader::receive_single(const platform::datagram_read& read, std::uint32_t socket_index) {
  received_datagram datagram{
      .wire_bytes = read.size, .buffer = take_oldest(read), .socket_index = socket_index, .sender = read.sender};
  if (read.size == 0) {
    ULVO_LOG_DEBUG(log_module::packets) << owner_ << "::receive_single no data, recvfrom return code=0";
    return false;
  }
  if (!datagram.buffer.valid()) {
    log_error(asio::error::message_size);
    return true;
  }
  ULVO_LOG_DEBUG(log_module::packets) << owner_ << "::receive_single " << (read.sender.address().is_v4() ? "v4" : "v6")
                                      << " from=" << read.sender.address() << ":" << read.sender.port()
                                      << " size=" << read.size;
  handler_.dispatch_receive(datagram);
  return true;
}

void polled_reader::report(const boost::system::error_code& error, std::uint32_t socket_index) {
  if (error == asio::error::would_block) return;
  const int number = error.value();
  log_error(number);
  if (is_peer_unreachable(number)) return;
  handler_.on_poll_error({.error = {number, asio::error::get_misc_category()}, .socket_index = socket_index});
}

void polled_reader::log_error(int number) const {
  const log_level level = is_peer_unreachable(number) ? log_level::info : log_level::error;
  ULVO_LOG(level, log_module::general) << owner_ << "::receive - ERROR " << number << ": "
                                       << receive_error_text(number);
}

}  // namespace ulvo
