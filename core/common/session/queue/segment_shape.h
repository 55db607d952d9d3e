// Whether a packet of a download carries a whole segment. A file comes one packet per segment, each under a number
// of its own, and every segment holds the segment size, except the first of a range, which the sender cuts to end on
// a segment boundary, and the last of the file, which holds what is left and carries the mark of the end. A packet
// with fewer bytes is part of a segment, and one with more holds bytes of the next: either would move every byte
// behind it, and a second part under the same number would pass for a copy of the first.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace ulvo {

class segment_shape {
 public:
  // With a size of 0 every packet passes.
  explicit segment_shape(std::uint32_t segment_size) : segment_size_(segment_size) {}

  // The first segment of the range. With nothing, any one may be it.
  void set_start(std::optional<std::uint32_t> sequence) { start_ = sequence; }
  // The byte of the file at which that segment begins. With nothing, it may hold any part of a segment's bytes.
  void set_start_offset(std::optional<std::uint64_t> offset) { start_offset_ = offset; }
  // As the sender announces it; it tells how much the last segment holds. Nothing when unknown.
  void set_file_size(std::optional<std::uint64_t> bytes) { file_size_ = bytes; }

  bool is_whole(std::uint32_t sequence, std::size_t payload_size, bool ends_file) const {
    if (segment_size_ == 0) return true;
    if (payload_size > segment_size_) return false;
    if (!start_ || sequence == *start_) return is_whole_first(payload_size, ends_file);
    if (ends_file && file_size_) return payload_size == last_segment_size();
    return ends_file || payload_size == segment_size_;
  }

  std::uint32_t segment_size() const { return segment_size_; }

 private:
  // It is cut at the front, and it may end the file as well.
  bool is_whole_first(std::size_t payload_size, bool ends_file) const {
    if (!start_offset_) return true;
    const std::uint64_t up_to_boundary = segment_size_ - *start_offset_ % segment_size_;
    if (!ends_file) return payload_size == up_to_boundary;
    if (!file_size_) return payload_size <= up_to_boundary;
    const std::uint64_t rest_of_file = *file_size_ > *start_offset_ ? *file_size_ - *start_offset_ : 0;
    return payload_size == std::min(up_to_boundary, rest_of_file);
  }

  std::uint64_t last_segment_size() const {
    const std::uint64_t rest = *file_size_ % segment_size_;
    return rest == 0 ? segment_size_ : rest;
  }

  const std::uint32_t segment_size_;
  std::optional<std::uint32_t> start_;
  std::optional<std::uint64_t> start_offset_;
  std::optional<std::uint64_t> file_size_;
};

}  // namespace ulvo
