// Transport streams made for the merging tests, in the shapes that content merging finds hard: mostly null packets,
// tables that come back byte for byte every sixteen repetitions, and video whose filler differs only by the counter.
#pragma once

#include <chrono>
#include <cstdint>

#include "support/bytes.h"

namespace ulvo::testing {

inline constexpr std::size_t ts_packet_size = 188;
inline constexpr std::size_t packets_per_datagram = 7;
inline constexpr std::size_t merged_datagram_size = packets_per_datagram * ts_packet_size;

struct stream_shape {
  std::uint64_t bitrate = 4'000'000;
  double null_share = 0.83;
  // Of the video packets; it comes in runs, as an encoder pads a frame.
  double filler_share = 0;
  std::chrono::milliseconds length{10'000};
  std::uint32_t seed = 1;
};

// One program: a PAT and a PMT every 100 ms, alone in their datagram, a PCR on the video PID every 30 ms, audio beside
// it, and nulls between. Whole datagrams of seven packets; the PCRs start at 0, so a stream played again jumps back.
byte_vector make_stream(const stream_shape& shape);

bool is_null_packet(byte_view packet);

inline std::uint64_t datagrams_per_second(std::uint64_t bitrate) { return bitrate / 8 / merged_datagram_size; }

}  // namespace ulvo::testing
