// The packets that a recovery filter holds, from the next one to release onwards, and the limits of that window.
#pragma once

#include <cstdint>
#include <utility>

#include "foundation/buffer/buffer_ptr.h"
#include "recovery/order/indexed_queue.h"
#include "recovery/order/sequencer.h"
#include "recovery/recovery_settings.h"

namespace ulvo {

// A packet in the store, with what its release needs to know. A packet held for seconds has long left the
// cache, so the store decides without reading it.
struct stored_packet {
  buffer_ptr packet;
  uint32_t sequence = 0;  // cut to the stream's width
  uint32_t stamp = 0;

  explicit operator bool() const { return static_cast<bool>(packet); }
};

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
  // The slot of this sequence number, which may hold another a ring away.
  const stored_packet& at(uint32_t sequence) const { return queue_.item(sequence); }

  // Returns the packet that it replaces, if any.
  stored_packet put(stored_packet entry) {
    const uint32_t sequence = entry.sequence;
    return queue_.put(sequence, std::move(entry));
  }
  const stored_packet& front() const { return queue_.front(); }
  const stored_packet& back() const { return queue_.back(); }
  // Also starts to fetch the packet that will leave a few after this one.
  buffer_ptr pop_front();
  void clear() { queue_.clear(); }

  uint32_t max_span() const { return max_span_; }
  void set_max_span(uint32_t packet_rate, uint32_t latency_ms);
  // Whether a packet this far past the next one may be put. A download can ask for a refused packet again at
  // leisure. A live stream that is faster than it declared overflows at every gap, and starting over each time
  // would lose the whole window.
  bool has_room_at(int32_t distance) const {
    return distance >= 0 && distance < reach() && !(progressive_ && is_overflowing());
  }
  // It spans more than the declared rate allows for, and is released from the front until that is over.
  bool is_overflowing() const { return queue_.full() || queue_.span() >= max_span_; }
  // The oldest packet, `gap` past the next one, has to go now whatever its age. Beyond the store's reach a
  // new live packet would look like an old one, or make the store start over. The margin keeps a burst of
  // losses from jumping that line.
  bool must_release(int32_t gap) const {
    if (is_overflowing()) return true;
    const int32_t newest = gap + static_cast<int32_t>(queue_.span());
    return !progressive_ && newest >= release_line_;
  }

 private:
  const sequencer_interface& numbering_;
  bool progressive_;
  bool high_bitrate_;
  indexed_queue<stored_packet> queue_;
  int32_t release_line_;  // for must_release
  uint32_t max_span_ = 0;
  uint32_t next_ = 0;
};

}  // namespace ulvo
