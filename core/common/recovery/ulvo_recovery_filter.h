// The recovery filter for the native protocol's packets and requests.
#pragma once

#include <memory>

#include "recovery/recovery_filter.h"

namespace ulvo {

// Adapts recovery_filter to one packet format by overriding its hooks for reading, rewriting and
// requesting packets. The overrides are private because the base calls them through its own
// virtual functions. The released type and the request builder are chosen once, from the settings
// given at construction.
class ulvo_recovery_filter final : public recovery_filter {
 public:
  ulvo_recovery_filter(recovery_filter_handler* handler, const recovery_settings& settings);

 private:
  packet_kind classify(byte_view packet) const override;
  uint32_t packet_stamp(byte_view packet) const override;
  void renumber_packet(byte_span packet, uint32_t sequence) const override;
  void restore_packet(byte_span packet, uint32_t sequence) override;

  request_packet_builder& builder() override { return *builder_; }
  void begin_request_packet(const buffer_ptr& packet) override;
  uint32_t flush_requests(const buffer_ptr& packet, int32_t credit) override;

  packet_type released_type_;
  std::unique_ptr<request_packet_builder> builder_;
};

}  // namespace ulvo
