// What a ready queue tells its owner. Calls come on the client thread unless noted, and with no lock of the queue
// held. The owner must not feed, seek or destroy the queue from inside one.
#pragma once

#include <cstdint>

#include "session/queue/delayed_buffer.h"

namespace ulvo {

class ready_queue_handler {
 public:
  // Once per queue, after its first packet went to the output.
  virtual void on_first_ready() {}

  // A decoded packet, from its flag area on. True takes it, so that it is neither queued nor stored. A packet that
  // the queue then has no room for is offered again.
  virtual bool on_ready_buffer(const delayed_buffer& /*packet*/, bool /*frame_flag*/, bool /*end_of_file*/) {
    return false;
  }
  // The same from a progressive queue, which does not call on_ready_buffer.
  virtual bool on_progressive_buffer(const buffer_ptr& /*packet*/, std::uint32_t /*sequence*/) { return false; }

  // The factor by which a progressive queue wants the transfer sped up. Also on the reader's thread.
  virtual void on_speed_update(double /*factor*/) {}
  // On the reader's thread.
  virtual void on_output_stream_changed(std::uint32_t /*stream_index*/) {}
  // The sequence given to expect_last_packet has left the delay line.
  virtual void on_last_packet() {}
  // The reader's queue has just become non-empty.
  virtual void on_frames_available() {}
  // Values that an owner hands on untouched. No queue of this library sends any.
  virtual void on_queue_notice(std::int32_t, std::int32_t, std::int32_t) {}

 protected:
  ~ready_queue_handler() = default;
};

}  // namespace ulvo
