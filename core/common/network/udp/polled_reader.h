// Drains a non-blocking socket from a worker thread's loop job, straight into pool buffers and in batches.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "network/udp/network_handler.h"
#include "network/udp/receive_buffers.h"
#include "network/udp/udp_socket.h"
#include "platform/datagram_io.h"

namespace ulvo {

// The rest waits in the socket while the worker does its other jobs.
inline constexpr int max_datagrams_per_pass = 100;

class polled_read_handler {
 public:
  virtual ~polled_read_handler() = default;

  // False ends the pass and drops what was read but not yet delivered.
  virtual bool is_polling() const = 0;
  virtual void dispatch_receive(received_datagram& datagram) = 0;
  // A failed read. It has been logged.
  virtual void on_poll_error(const received_datagram& failure) = 0;
  // Whether a DTLS record may be somewhat larger than its buffer.
  virtual bool expects_ciphertext() const { return false; }
};

// Belongs to one thread.
class polled_reader {
 public:
  // `owner` begins its log lines. Each datagram is read behind the first `headroom` bytes of its buffer.
  polled_reader(std::string_view owner, polled_read_handler& handler, std::uint32_t headroom = 0)
      : owner_(owner), handler_(handler), headroom_(headroom) {}

  // Returns the number of datagrams read. An error or an empty datagram ends the pass. One that is too large for its
  // buffer is only logged: anyone can send it, and a handler that hears of an error gives its connection up.
  int read_pass(udp_socket& socket, std::uint32_t socket_index, const receive_buffers& buffers);

  // Gives back the buffers that wait for the next datagrams.
  void release_buffers();

 private:
  std::span<platform::datagram_read> prepare_batch(std::size_t wanted, const receive_buffers& buffers);
  buffer_ptr take_oldest(const platform::datagram_read& read);
  bool receive_single(const platform::datagram_read& read, std::uint32_t socket_index);
  void report(const boost::system::error_code& error, std::uint32_t socket_index);
  void log_error(int number) const;

  std::string_view owner_;
  polled_read_handler& handler_;
  const std::uint32_t headroom_;
  // A ring, so that buffers are used in the order they were taken and none lingers in the way of the pool's scan.
  std::array<receive_area, platform::max_read_batch> areas_;
  std::size_t oldest_ = 0;
  std::array<platform::datagram_read, platform::max_read_batch> reads_;
};

}  // namespace ulvo
