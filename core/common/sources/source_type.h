// The kinds of source and their names. This library builds only some of them; the numbers are shared with senders.
#pragma once

#include <cstdint>
#include <string_view>

namespace ulvo {

enum class source_type : std::int32_t {
  unknown = 0,
  udp = 1,
  vod = 2,
  file = 3,
  http = 4,
  flv = 5,
  p2p = 6,
  adaptive_multicast = 7,
  time_shift = 8,
  rtmp_push = 9,
  rtp = 10,
  file_loop = 11,
  multiplexed = 12,
  demultiplexed = 13,
  asi = 14,
  bonded_link = 15,
  transcoded = 16,
  rtmp_pull = 17,
  audio = 18,
  internal = 19,
  ulvo_file = 20,
  cached_file = 21,
  test = 22,
  ulvo_push = 23,
  ulvo_pull = 24,
  rtsp_pull = 25,
  hls_pull = 26,
  compound = 27,
  http_pull = 28,
  http_push = 29,
  rist = 30,
  spts = 31,
  rist_mp_pull = 33,
  rist_mp_push = 34,
  http_file_loop = 37,
};

// For a number without a name these give "unknown", "" and "ulvo".
std::string_view data_source_source_type_name(source_type type);
std::string_view data_source_source_type_display_name(source_type type);
std::string_view data_source_network_type_name(source_type type);

}  // namespace ulvo
