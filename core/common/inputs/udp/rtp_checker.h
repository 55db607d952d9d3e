// Decides whether a datagram is an RTP packet that a source can use, and shows "Not Supported" as the source's error
// while it receives others.
#pragma once

#include <cstdint>
#include <optional>

#include "inputs/udp/ts_udp_settings.h"
#include "wire/rtp_header.h"

namespace ulvo {

// Whether the packet belongs to an SMPTE 2022-1 column or row stream.
bool is_fec_packet(const RTP_header& header);

class rtp_checker {
 public:
  rtp_checker(data_source& source, ts_udp_mode mode) : source_(source), mode_(mode) {}

  // The header of a good packet, which holds all of it, with its CSRC list and extension.
  std::optional<RTP_header> check(byte_view packet, std::int64_t now_ms);

 private:
  bool is_usable(byte_view packet, const RTP_header& header) const;

  data_source& source_;
  const ts_udp_mode mode_;
  std::int64_t last_bad_ms_ = 0;
};

}  // namespace ulvo
