// How a recovery filter reaches the sender. It is called from inside the filter's own operations and must
// not call back into that filter.
#pragma once

#include <cstdint>

#include "foundation/buffer/buffer_ptr.h"

namespace ulvo {

class recovery_filter_handler {
 public:
  virtual ~recovery_filter_handler() = default;

  // In a native request the first 12 bytes are left for the handler's header. After false the filter
  // offers the same packet again on its next pass.
  virtual bool send_recovery_request(const buffer_ptr& request) = 0;

  // True takes the request over, as a bonded source does for its links: the filter stops repeating it.
  virtual bool add_recovery_request(uint32_t /*sequence*/) { return false; }
  // The filter no longer wants this packet.
  virtual bool remove_recovery_request(uint32_t /*sequence*/) { return false; }
  // Of a file whose gaps are asked for however long they take: the filter will never ask for this packet again, so
  // it is lost for good. The owner must not wait for it.
  virtual void on_repair_given_up(uint32_t /*sequence*/) {}
};

}  // namespace ulvo
