// The part of requesting lost packets that differs from protocol to protocol.
#pragma once

#include <cstdint>

#include "foundation/buffer/buffer_ptr.h"
#include "recovery/arq/request_packet_builder.h"
#include "recovery/arq/request_table.h"

namespace ulvo {

class request_format {
 public:
  virtual ~request_format() = default;

  virtual request_packet_builder& builder() = 0;
  // Points the builder into a fresh, zeroed buffer, whose size is its whole capacity.
  virtual void begin_request_packet(const buffer_ptr& packet) = 0;
  // Completes the packet and sets its size. Returns how many sequence numbers it asks for; `credit` is how
  // many the filter could afford.
  virtual uint32_t flush_requests(const buffer_ptr& packet, int32_t credit) = 0;
  // When a request that is being sent now may be repeated. `default_next` is one interval from now.
  virtual int64_t schedule_next_request(const request_entry& entry, int64_t now, int32_t time_left_ms,
                                        int64_t default_next) = 0;
};

}  // namespace ulvo
