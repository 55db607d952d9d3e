// The time code in an H.264 picture-timing SEI message (ITU-T H.264, D.1.3).
#pragma once

#include <cstdint>

#include "ts/video/rbsp_reader.h"

namespace ulvo {

/// What the stream's SPS says about the layout of the message.
struct sei_timing_settings {
  bool hrd_present = false;
  std::uint8_t cpb_removal_delay_length = 0;
  std::uint8_t dpb_output_delay_length = 0;
  bool pic_struct_present = false;
  std::uint8_t time_offset_length = 0;
};

/// A message may leave out the units that did not change, so its readers write only those it has.
struct sei_timecode {
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  int n_frames = 0;
  int pic_struct = 0;
};

/// How many clock time stamps a picture has; 0 for the reserved values of pic_struct.
int pic_struct_clock_count(int pic_struct);

/// Reads a whole payload and takes pic_struct and the first clock. False when the data ends in it.
bool read_pic_timing(rbsp_reader in, const sei_timing_settings& settings, sei_timecode& timecode);

/// Finds an SEI NAL unit behind a 4-byte start code that opens with picture timing, and takes its first clock
/// that has seconds. False when there is none.
bool h264_parse_pic_timing(byte_view data, const sei_timing_settings& settings, sei_timecode& timecode);

}  // namespace ulvo
