// What the reader gets from one call of GetFrame.
#pragma once

#include <cstdint>

#include "foundation/buffer/buffer_ptr.h"

namespace ulvo {

struct output_frame {
  buffer_ptr buffer;           // The bare stream bytes. Empty when nothing is ready.
  bool frame_flag = false;     // The sender's marker.
  std::int32_t remaining = 0;  // Frames that wait behind this one.
  bool end_of_file = false;    // The last frame of on-demand content.
  std::int32_t stream_index = 0;
  bool discontinuity = false;  // Data in front of this frame is missing.
  bool reader_flag = false;    // As configured.
  std::uint16_t sequence = 0;
  std::uint32_t bitrate = 0;  // Of the rendition, in adaptive output; otherwise 0.
};

}  // namespace ulvo
