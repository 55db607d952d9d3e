// Lets an application put stream of its own into a UDP/RTP source's output. Any thread may call it; every operation
// takes the source's lock. A time is in 90 kHz ticks, and without one the time of delivery is used.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "foundation/buffer/buffer_ptr.h"
#include "ts/packet/ts_header.h"

namespace ulvo {

class data_source;
class ts_output;

class ts_injector {
 public:
  using packet_time = std::optional<std::uint32_t>;

  ts_injector(data_source& source, ts_output& output) : source_(source), output_(output) {}

  // Sends a copy.
  bool send_direct(byte_view stream, packet_time time = {});
  // Sends a copy, and then calls `on_release`.
  bool send_external(byte_span stream, packet_time time, buffer_release_callback on_release, void* context);
  // Sends the buffer itself if it starts at the output headroom, else a copy.
  bool send_buffer(const buffer_ptr& stream, packet_time time = {});
  // Sends the buffer itself, and writes into its headroom.
  bool push_buffer(const buffer_ptr& stream, packet_time time = {});

  // Like send_buffer and send_direct, but without smoothing, PID mapping and compression, unless there is a cipher.
  bool send_prepared(const buffer_ptr& stream, packet_time time = {});
  bool send_copy(byte_view stream, packet_time time = {});

  // Gathers packets and sends them seven at a time. With `starts_buffer`, those before this one are sent first.
  void queue_buffer(std::span<const std::uint8_t, ts_packet_size> packet, bool starts_buffer = false);

 private:
  // Empty, behind the output headroom; no buffer when the pool is exhausted.
  buffer_ptr take_buffer() const;
  buffer_ptr copy_of(byte_view stream) const;
  bool starts_at_headroom(const buffer_ptr& stream) const;
  void send_queued();

  data_source& source_;
  ts_output& output_;
  buffer_ptr queued_;
};

}  // namespace ulvo
