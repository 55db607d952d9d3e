// Keeps the continuity counter of the video stream continuous where on-demand content changes its rendition.
#pragma once

#include <cstdint>
#include <optional>

#include "wire/byte_writer.h"

namespace ulvo {

class video_counter_splicer {
 public:
  // Renumbers in place. A change of `stream_index` takes effect at its first video packet.
  void splice(byte_span payload, std::uint32_t stream_index);

  // That of the latest video packet.
  std::uint32_t stream_index() const { return stream_index_; }

 private:
  std::optional<std::uint16_t> video_pid_;
  std::uint32_t stream_index_ = 0;
  unsigned offset_ = 0;
  unsigned last_counter_ = 0;
};

}  // namespace ulvo
