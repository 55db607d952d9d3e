// The video usability information at the end of an H.264 sequence parameter set (ITU-T H.264, E.1).
#pragma once

#include "ts/video/h264_sps.h"

namespace ulvo {

/// Reads from vui_parameters_present_flag up to and including pic_struct_present_flag.
void h264_read_vui(rbsp_reader& in, h264_sps_info& info);

}  // namespace ulvo
