// The header fields of native packets, as a source needs them. Every function takes a packet from its first byte,
// and the caller has checked that it holds a whole header.
#pragma once

#include <cstdint>
#include <optional>

#include "wire/byte_writer.h"

namespace ulvo {

class network_source_helpers {
 public:
  static bool is_data_packet(byte_view packet);
  // Whether its timestamp tells the time although it is no live data packet.
  static bool is_extra_packet(byte_view packet, bool progressive);
  static bool check_ssrc(byte_view packet, std::uint32_t ssrc);
  // The size of the flag area in its one-byte form; nothing when the packet ends inside it.
  static std::optional<std::uint32_t> header_extension_size(byte_span packet);
  // The sender changes this value to begin a new round of measurement.
  static std::optional<std::uint8_t> flow_control_value(byte_view packet, bool progressive, bool large_packets);
  static bool wants_pass_through(byte_view packet);
  static bool is_rtp_ts(byte_view packet);
  // Writes the header of a retransmission request.
  static void init_header(byte_span packet, bool alt_type, std::uint32_t ssrc);

  // Returns the timestamp as received. A packet without one (0) is given the last one remembered.
  std::uint32_t read_timestamp(byte_span packet, bool remember);

 private:
  std::uint32_t last_timestamp_ = 0;
};

}  // namespace ulvo
