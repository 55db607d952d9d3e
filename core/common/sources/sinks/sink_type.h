// The kinds of sink and their names. This library builds only some of them; the numbers are shared with senders.
#pragma once

#include <cstdint>
#include <string_view>

namespace ulvo {

enum class sink_type : std::int32_t {
  unknown = 0,
  udp = 1,
  file = 2,
  internal_flv = 3,
  flv = 4,
  rtmp = 5,
  hls = 6,
  multicast = 7,
  time_shift = 8,
  rtmp_pull = 9,
  recording = 10,
  asi = 11,
  tr101 = 12,
  transcoder = 13,
  aac = 14,
  preview = 15,
  audio_internal = 16,
  audio = 17,
  mpu_internal = 18,
  ulvo_pull = 19,
  ulvo_push = 20,
  http = 21,
  ulvo_download = 22,
  s3_put = 23,
  http_push = 24,
  s3_bucket = 25,
  switch_point = 26,
  http_ts_pull = 27,
  compound_sink = 28,
  http_ts_push = 29,
  rist = 30,
  mpts = 31,
  hls_play = 32,
  mediastore = 33,
  s3_recording = 34,
  rist_mp_push = 35,
  rist_mp_pull = 36,
  unnamed_internal = 38,
  webrtc = 40,
  internal = 42,
};

// For a number without a name these give "unknown" and "".
std::string_view data_sink_type_name(sink_type type);
std::string_view data_sink_type_display_name(sink_type type);

// False for the kinds that a node makes for its own use.
bool is_regular_sink_type(sink_type type);

}  // namespace ulvo
