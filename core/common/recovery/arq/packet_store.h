// The packets that a recovery filter holds, from the next one to release onwards, and the limits of that window.
#pragma once

#include <cstdint>

#include "foundation/buffer/buffer_ptr.h"
#include "recovery/order/indexed_queue.h"
#include "recovery/order/sequencer.h"
#include "recovery/recovery_settings.h"

namespace ulvo {

class packet_store {
 public:
  packet_store(const recovery_settings& settings, const sequencer_interface& numbering);

  uint32_t next() const { return next_; }
  void set_next(uint32_t sequence) { next_ = numbering_.wrap(sequence); }
  // How far a sequence number lies past the next one; negative when its turn is over.
  int32_t distance(uint32_t sequence) const { return numbering_.diff(sequence, next_); }
  // Packets this far past the next one, or further, have no slot.
  int32_t reach() const { return static_cast<int32_t>(queue_.half_capacity()); }
  uint32_t capacity() const { return queue_.capacity(); }
  bool holds(uint32_t sequence) const { return static_cast<bool>(queue_.item(sequence)); }

  // Returns the packet that it replaces, if any.
  buffer_ptr put(uint32_t sequence, const buffer_ptr& packet) { return queue_.put(sequence, packet); }
  const buffer_ptr& front() const { return queue_.front(); }
  buffer_ptr pop_front() { return queue_.pop_front(); }
  void clear() { queue_.clear(); }

  uint32_t max_span() const { return max_span_; }
  void set_max_span(uint32_t packet_rate, uint32_t latency_ms);
  // Whether a packet this far past the next one may be put.
  bool has_room_at(int32_t distance) const;
  // It spans more than the declared rate allows for, and is released from the front until that is over.
  bool is_overflowing() const { return queue_.full() || queue_.span() >= max_span_; }
  // The oldest packet, `gap` past the next one, has to go now whatever its age.
  bool must_release(int32_t gap) const;

 private:
  const sequencer_interface& numbering_;
  bool progressive_;
  bool high_bitrate_;
  indexed_queue<buffer_ptr> queue_;
  uint32_t max_span_ = 0;
  uint32_t next_ = 0;
};

}  // namespace ulvo
