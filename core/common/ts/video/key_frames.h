// Quick looks into transport-stream packets for the places where a decoder can start.
#pragma once

#include <cstdint>

#include "wire/byte_reader.h"

namespace ulvo {

/// Whether a sequence parameter set starts within a packet's length of the beginning.
/// For H.264 only one behind a 4-byte start code counts.
bool h264_contains_sps(byte_view data);
bool hevc_contains_sps(byte_view data);

/// Whether the first H.264 picture in the packet's payload is an IDR picture.
bool ts_starts_h264_idr(const std::uint8_t* packet);
bool ts_buffer_has_h264_idr(byte_view buffer);

/// For a packet that starts a video PES: true, with the size, when it holds an H.264 SPS that can be read; true,
/// with the size left alone, when it holds an MPEG-2 sequence header.
bool ts_probe_video_size(const std::uint8_t* packet, int& width, int& height);

}  // namespace ulvo
