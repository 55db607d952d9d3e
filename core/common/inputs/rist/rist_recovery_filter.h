// The recovery filter for RTP packets, which asks for lost ones with RTCP NACK packets.
#pragma once

#include <cstdint>

#include "inputs/rist/rtcp/rist_nack_packet_builder.h"
#include "recovery/recovery_filter.h"

namespace ulvo {

struct rist_recovery_settings {
  std::uint32_t latency_ms = 0;
  std::uint32_t packet_rate = 0;
  std::uint32_t sender_ssrc = 0;  // our own, as the sender of the requests
  std::uint32_t media_ssrc = 0;
  // The source passes at least the buffer capacity of the packet that it creates the filter for.
  std::uint32_t max_packet_size = recovery_settings{}.max_packet_size;
};

class rist_recovery_filter final : public recovery_filter {
 public:
  rist_recovery_filter(recovery_filter_handler* handler, const rist_recovery_settings& settings);

  // The source calls this for each packet it admits, as a new stream resets the filter but does
  // not rebuild it, and requests must name the current stream.
  void set_media_ssrc(std::uint32_t ssrc) { builder_.set_media_ssrc(ssrc); }

 private:
  packet_kind classify(byte_view packet) const override;
  std::uint32_t packet_stamp(byte_view packet) const override;
  void renumber_packet(byte_span packet, std::uint32_t sequence) const override;

  request_packet_builder& builder() override { return builder_; }
  // The builder works directly on this packet's bytes, so the same packet must go to
  // flush_requests, which sets its size from what the builder holds.
  void begin_request_packet(const buffer_ptr& packet) override { builder_.reset(packet.bytes()); }
  std::uint32_t flush_requests(const buffer_ptr& packet, std::int32_t credit) override;
  std::int64_t schedule_next_request(const request_entry& entry, std::int64_t now, std::int32_t time_left_ms,
                                     std::int64_t default_next) override;

  rist_nack_packet_builder builder_;
};

}  // namespace ulvo
