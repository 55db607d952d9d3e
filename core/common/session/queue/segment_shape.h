// Whether a packet of a download carries a whole segment. A file comes one packet per segment, each under a number
// of its own, and every segment holds the segment size, except the first of a range, which the sender cuts to end on
// a segment boundary, and the last of the file, which holds what is left and carries the mark of the end. A packet
// with fewer bytes is part of a segment, and one with more holds bytes of the next: either would move every byte
// behind it, and a second part under the same number would pass for a copy of the first.
#pragma once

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
  // As the sender announces it; it tells how much the last segment holds. Nothing when unknown.
  void set_file_size(std::optional<std::uint64_t> bytes) { file_size_ = bytes; }

  bool is_whole(std::uint32_t sequence, std::size_t payload_size, bool ends_file) const {
    if (segment_size_ == 0) return true;
    if (payload_size > segment_size_) return false;
    // It is cut at the front, and it may end the file as well.
    if (!start_ || sequence == *start_) return true;
    if (ends_file && file_size_) return payload_size == last_segment_size();
    return ends_file || payload_size == segment_size_;
  }

  std::uint32_t segment_size() const { return segment_size_; }

 private:
  std::uint64_t last_segment_size() const {
    const std::uint64_t rest = *file_size_ % segment_size_;
    return rest == 0 ? segment_size_ : rest;
  }

  const std::uint32_t segment_size_;
  std::optional<std::uint32_t> start_;
  std::optional<std::uint64_t> file_size_;
};

}  // namespace ulvo
