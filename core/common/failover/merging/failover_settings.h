// What a failover group and each of its levels are set up with.
#pragma once

#include <cstdint>
#include <string>

namespace ulvo {

enum class failover_mode {
  failover_only = 0,  // One source at a time, passed on at once.
  merge_rtp = 1,      // Identical RTP streams are merged packet by packet.
  merge_all = 2,      // So are identical transport streams without RTP.
};

struct failover_settings {
  std::string name;
  failover_mode mode = failover_mode::failover_only;
  // How long a packet is held; in failover_only, how long a source may be silent. Not negative.
  std::int64_t latency_ms = 0;
  // The most that the stream ever has, in bit/s. Not negative.
  std::int64_t bitrate = 0;
};

}  // namespace ulvo
