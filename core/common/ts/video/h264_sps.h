// The H.264 sequence parameter set with its VUI and HRD parameters (ITU-T H.264, 7.3.2.1.1 and E.1).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ts/video/pic_timing.h"

namespace ulvo {

/// Where a flag sits in the parsed data, for a caller that wants to change it there.
struct flag_position {
  std::size_t byte = 0;
  /// 0 when the data does not have the flag.
  std::uint8_t mask = 0;
};

struct sample_aspect_ratio {
  int width = 0;
  int height = 0;
};

struct h264_sps_info {
  int profile_idc = 0;
  int constraint_flags = 0;
  int level_idc = 0;
  int chroma_format_idc = 1;
  int bit_depth_luma = 8;
  int bit_depth_chroma = 8;

  /// After cropping.
  int width = 0;
  int height = 0;
  bool progressive = true;

  bool vui_present = false;
  flag_position vui_flag;
  flag_position pic_struct_flag;
  /// 0:0 when unknown.
  sample_aspect_ratio sar;

  bool timing_info_present = false;
  std::uint32_t num_units_in_tick = 0;
  std::uint32_t time_scale = 0;
  /// That of 25 frames a second when the stream does not say.
  std::int64_t frame_duration_100ns = 400'000;

  /// Bits a second and bits, of the last schedule of the NAL HRD, or else of the VCL HRD.
  std::int64_t bit_rate = 0;
  std::int64_t cpb_size = 0;

  /// The lengths are 24 without HRD parameters.
  sei_timing_settings sei_timing{
      .cpb_removal_delay_length = 24, .dpb_output_delay_length = 24, .time_offset_length = 24};
};

}  // namespace ulvo
