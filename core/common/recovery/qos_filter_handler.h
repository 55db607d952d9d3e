// Where the QoS chain hands the repaired stream. It is called from inside qos_filter::put.
#pragma once

#include <cstdint>

#include "foundation/buffer/buffer_ptr.h"

namespace ulvo {

class qos_filter_handler {
 public:
  static constexpr uint32_t no_previous_stamp = 0xFFFF'FFFF;

  virtual ~qos_filter_handler() = default;

  // The next packet in order, from its header on. Flag A marks the first packet and any that follows a
  // gap, flag B the first alone. Whoever takes it may edit it in place. False leaves it, unedited, with
  // the chain, which releases nothing else until it has been taken.
  virtual bool qos_packet_ready(const buffer_ptr& packet, uint32_t sequence, uint32_t previous_stamp) = 0;

  // Stands in for a packet that stays lost, when null stuffing is on.
  virtual void deliver_null_datagram() {}
};

}  // namespace ulvo
