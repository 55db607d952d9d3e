// What a RIST source of either profile is built with.
#pragma once

#include <cstdint>

#include "sources/data_source.h"

namespace ulvo {

// How long the source itself holds a packet that is in order.
enum class rist_delay_mode : std::int32_t {
  none = 0,             // Not at all: it leaves with its due times.
  current_latency = 1,  // For the latency that losses have called for so far.
  full_latency = 2,     // For the whole latency, which applies from the start.
};

struct rist_settings {
  data_source_settings source;
  std::uint64_t bitrate = 0;     // The most that is expected, in bit/s.
  std::uint32_t latency_ms = 0;  // The longest that a lost packet is waited for.
  bool output_checks = false;    // See ts_udp_settings. The source then holds no packets for their time.
  bool fec = false;              // Also take SMPTE 2022-1 parity.
  rist_delay_mode delay_mode = rist_delay_mode::none;
  std::uint16_t rtcp_port = 0;  // When set, all RTCP goes to this port of the current sender.
};

}  // namespace ulvo
