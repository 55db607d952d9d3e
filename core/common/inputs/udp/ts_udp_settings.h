// What a UDP/RTP source is built and started with.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sources/data_source.h"
#include "sources/native/network_source_settings.h"

namespace ulvo {

class worker_thread;

enum class ts_udp_mode : std::int32_t {
  udp = 0,      // Every datagram is stream, whatever it holds.
  rtp = 1,      // RTP of any payload type.
  rtp_fec = 2,  // RTP of transport stream, with SMPTE 2022-1 parity on two further ports.
};

// How far above the media port the parity streams arrive.
inline constexpr std::uint16_t column_fec_port_offset = 2;
inline constexpr std::uint16_t row_fec_port_offset = 4;

// Whether the source does its own reordering and timekeeping, and expects late packets.
constexpr bool is_rist(source_type type) {
  return type == source_type::rist || type == source_type::rist_mp_pull || type == source_type::rist_mp_push;
}

struct ts_udp_settings {
  data_source_settings source;
  ts_udp_mode mode = ts_udp_mode::udp;
  std::uint64_t bitrate = 0;  // The most that is expected, in bit/s.
  // Map PIDs, deliver the bare payload too, and watch the bitrate and the losses.
  bool output_checks = false;
  std::int32_t reorder_capacity = 16;  // Packets that may wait behind a gap, up to 512.
  bool fast = false;                   // Only shown in the log.
  bool rtp_passthrough = false;        // Deliver packets with their RTP header.
  // Above 0, each packet is due this long after it would have arrived by the fastest path.
  std::int32_t dejitter_latency_ms = 0;
  bool multicast_source_filter = false;  // See multicast_network_settings.
  bool rtp_timestamp_clock = false;      // Keep time by RTP timestamps even where there are arrival times.
  bool force_unicast = false;            // Open a socket even for port 0.
  byte_counters counters;
};

struct ts_udp_start_options {
  std::uint16_t port = 0;
  std::string group;           // Empty for unicast.
  std::string source_address;  // Of a source-specific group.
  std::string local_interface;
  std::string device;
  std::int32_t smoothing_latency_ms = 0;      // Above 0, the output is paced by its PCR.
  std::shared_ptr<chunked_buffer_pool> pool;  // Without one the source makes its own.
  std::uint32_t receive_buffer_bytes = 8'000'000;
  std::string dtls_host_name;  // For a source that is a DTLS client.
  bool aggregate = false;      // Regroup the stream into buffers of the MTU, if one is set.
  // When set, each pass of this worker drains the unicast sockets in batches; its I/O context must be the source's.
  // Otherwise reads are kept pending on the I/O context.
  worker_thread* reader = nullptr;
};

}  // namespace ulvo
