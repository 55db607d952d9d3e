// Joins the video of two renditions at a key frame. The old one's video is deleted from the picture with which the new
// one starts, and the new one's video in front of its first key frame.
#pragma once

#include <cstdint>
#include <optional>

#include "wire/byte_writer.h"

namespace ulvo {

class video_cutter {
 public:
  void set_switch_pts(std::int64_t pts) { switch_pts_ = pts; }
  // Lets all video pass again.
  void reset() { *this = {}; }

  // True for the one frame in which the old rendition reaches the switch.
  bool cut_old_rendition(byte_span frame);

 private:
  std::optional<std::int64_t> switch_pts_;
  std::optional<std::uint16_t> deleted_pid_;  // From the switch on.
};

// For the first frame of a rendition. Does nothing unless it consists of whole packets and holds a key frame.
void clean_data_before_iframe(byte_span frame);

}  // namespace ulvo
