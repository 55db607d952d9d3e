// A RIST sender marks a retransmission by setting the lowest bit of the stream's SSRC. Only the other, primary
// packets are put back in order.
#pragma once

#include <cstdint>
#include <memory>

#include "recovery/order/reorder_filter_helper.h"
#include "wire/rtp_header.h"

namespace ulvo {

inline constexpr std::uint32_t rist_retransmission_bit = 1;

inline bool is_rist_primary(byte_view packet) { return (rtp_get_ssrc(packet) & rist_retransmission_bit) == 0; }

class rist_reorder_filter_helper final : public reorder_filter_helper {
 public:
  rist_reorder_filter_helper() : reorder_filter_helper(std::make_unique<rtp_sequencer>()) {}

  bool is_data_packet(byte_view packet) const override { return is_rist_primary(packet); }
};

}  // namespace ulvo
