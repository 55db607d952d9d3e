// Puts RTP packets back in sequence order. A gap holds the later packets back until it is filled or the heap is full;
// there is no time limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/buffer/buffer_ptr.h"

namespace ulvo {

class rtp_reorder_heap {
 public:
  // At most 512.
  explicit rtp_reorder_heap(std::int32_t capacity);

  void push(buffer_ptr packet);
  // The earliest packet if it follows `last_sequence` or can wait no longer; else empty. The very first packet,
  // which follows nothing, is chosen from three.
  buffer_ptr pop_reorder_buffer(std::optional<std::uint16_t> last_sequence);
  // The earliest packet; empty when there is none.
  buffer_ptr pop();

  std::size_t size() const { return packets_.size(); }
  std::int32_t capacity() const { return static_cast<std::int32_t>(capacity_); }
  // For the log.
  std::string sequences_text() const;

 private:
  const std::size_t capacity_;
  std::vector<buffer_ptr> packets_;
};

}  // namespace ulvo
