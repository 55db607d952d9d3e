// Keeps a number of asynchronous reads pending on a socket, so that a burst does not wait for one to be armed.
#pragma once

#include <cstdint>
#include <memory>

#include "network/udp/network_handler.h"
#include "network/udp/receive_buffers.h"
#include "network/udp/udp_socket.h"

namespace ulvo {

// One of a socket's pending reads.
struct read_slot {
  std::uint32_t socket_index = 0;
  std::uint32_t index = 0;
};

enum class read_stall {
  no_buffer,      // The slot tries again in a second.
  socket_closed,  // The slot ends.
};

// Called on the I/O context's thread.
class async_read_handler {
 public:
  virtual ~async_read_handler() = default;

  // False ends the slot.
  virtual bool may_arm(const read_slot& slot) const = 0;
  virtual void on_read_stalled(read_stall reason) = 0;
  // Asked first when a read completes. False ends the slot and drops what it read.
  virtual bool should_rearm(const read_slot& slot, const boost::system::error_code& error) = 0;
  // The slot is armed again by now. A datagram too large for its buffer of `capacity` bytes comes without one.
  virtual void on_read_complete(received_datagram& datagram, std::size_t capacity) = 0;
  // Whether a DTLS record may be somewhat larger than its buffer.
  virtual bool accepts_large_records() const { return false; }
};

struct async_read_settings {
  std::shared_ptr<udp_socket> socket;
  std::uint32_t socket_index = 0;
  std::uint32_t slots = 0;
  receive_buffers buffers;
  std::uint32_t headroom = 0;
};

// Arms the reads on the thread of `io`. Each holds the handler until it ends.
void start_async_reads(asio::io_context& io, std::shared_ptr<async_read_handler> handler, async_read_settings settings);

}  // namespace ulvo
