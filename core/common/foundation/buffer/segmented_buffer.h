// One message made of slices that lie in different buffers, typically a new header and received payloads,
// without copying them together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "foundation/buffer/buffer_slice.h"

namespace ulvo {

class segmented_buffer {
 public:
  static constexpr std::size_t max_total = 65'535;

  // A message that would be too long comes out empty rather than cut short.
  segmented_buffer() = default;
  explicit segmented_buffer(buffer_slice first, std::span<const buffer_slice> rest = {});
  segmented_buffer(segmented_buffer start, buffer_slice last);

  // The new total; or 0, with nothing added, for a slice that is empty or would make the message too long.
  std::size_t append(buffer_slice slice);
  // The same, and a slice that was added learns its position in the message.
  std::size_t append_and_place(buffer_slice& slice);

  std::size_t total() const { return segments_.empty() ? 0 : segments_.back().position() + segments_.back().length(); }
  // None is empty, and each knows its position in the message.
  const std::vector<buffer_slice>& segments() const { return segments_; }

  // A position on a boundary belongs to the earlier segment.
  std::optional<std::size_t> find_segment(std::size_t position) const;
  // From `position` to the end of the segment that find_segment gives.
  std::span<std::uint8_t> contiguous_at(std::size_t position) const;

  // False, with nothing copied, when the range leaves the message.
  bool read(std::size_t position, std::span<std::uint8_t> destination) const;
  bool write(std::size_t position, std::span<const std::uint8_t> source);

  // Copies only when there is more than one segment.
  buffer_ptr to_buffer() const;
  // A copy in a new buffer, behind `prefix` bytes of headroom. An empty handle for an empty message.
  buffer_ptr flatten(std::size_t prefix = 0, std::size_t min_capacity = 0) const;

 private:
  bool fits(const buffer_slice& slice) const { return slice.length() <= max_total - total(); }
  bool holds(std::size_t position, std::size_t length) const {
    return position <= total() && length <= total() - position;
  }
  void for_each_piece(std::size_t position, std::size_t length, auto visit) const;

  std::vector<buffer_slice> segments_;
};

}  // namespace ulvo
