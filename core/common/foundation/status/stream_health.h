// What can be wrong with a stream. The numbers are also those of an alertable's bits.
#pragma once

#include <cstdint>

namespace ulvo {

enum class stream_health : std::int32_t {
  offline = 0,
  low_bitrate = 1,
  high_bitrate = 2,
  unrecovered_packets = 3,
  congested = 4,
  not_rist = 5,
  high_input_jitter = 6,
};

constexpr const char* stream_health_name(stream_health health) {
  switch (health) {
    case stream_health::offline: return "Offline";
    case stream_health::low_bitrate: return "Low bitrate";
    case stream_health::high_bitrate: return "High bitrate";
    case stream_health::unrecovered_packets: return "Unrecovered packets";
    case stream_health::congested: return "Congested";
    case stream_health::not_rist: return "Not RIST";
    case stream_health::high_input_jitter: return "High input jitter";
  }
  return "Unknown";
}

}  // namespace ulvo
