// RTP streams with SMPTE 2022-1 parity in blocks of 5 by 5, as other programs send them: the datagrams of the media,
// column and row ports together, in the order they were sent.
#pragma once

#include <vector>

#include "support/bytes.h"

namespace ulvo::testing {

std::vector<byte_vector> fec_stream_from_ffmpeg();
std::vector<byte_vector> fec_stream_from_gstreamer();

}  // namespace ulvo::testing
