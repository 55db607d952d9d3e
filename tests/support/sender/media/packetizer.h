// Makes a media packet of a payload: RTP header, compression, flag bytes and encryption.
#pragma once

#include <cstdint>
#include <optional>

#include "support/sender/codec/packet_header.h"
#include "support/sender/media/flow_plan.h"

namespace ulvo::testing::sending {

/// What only the flag bytes of on-demand packets say.
struct segment_marks {
  bool last = false;
  std::uint8_t rendition_index = 0;
};

class packetizer {
 public:
  packetizer(const sender_media& media, const flow_plan& plan);

  /// Returns whether the payload was compressed. The packet's memory is reused.
  bool build(const packet_header& header, const sender_payload& payload, segment_marks marks, octets& packet);

 private:
  octet_view with_rtp_header(octet_view payload);

  std::optional<sender_rtp> rtp_;
  std::uint64_t bitrate_;
  std::uint64_t rtp_packets_ = 0;
  std::uint64_t rtp_bytes_ = 0;
  octets rtp_packet_;
  bool compress_;
  octets code_;
  std::optional<stream_cipher> cipher_;
  std::uint64_t counter_;
};

}  // namespace ulvo::testing::sending
