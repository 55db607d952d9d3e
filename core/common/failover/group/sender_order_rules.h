// The rules of the output's last check that place a member by the order of the member that sent the last datagram:
// what that one delivered right before its copy of the last sent lies before it in the stream, and so does all that
// another member delivered up to its own copy of those bytes; and what another member delivered before its copy of
// the next that the sender had right after the last sent lies at or before that. Used on the group's thread only.
#pragma once

#include <cstdint>

#include "failover/group/guard_state.h"
#include "failover/packets/saved_buffer.h"

namespace ulvo {

class sender_order_rules {
 public:
  // Its member delivered, later in its own order, the bytes of a datagram that the member that sent the last one had
  // just before its copy of that, both once in their windows and about when each other did.
  static bool before_senders_last(const output_view& output, const member_place& member, const saved_buffer& record,
                                  std::int64_t latency_ms);
  // Its member delivered, later in its own order, the bytes of the next datagram that tells a place that the member
  // that sent the last one had after it, losing nothing between, both once in their windows and about when each
  // other did. `placing`: the record tells a place.
  static bool before_senders_next(const output_view& output, const member_place& member, const saved_buffer& record,
                                  bool placing, std::int64_t latency_ms);
};

}  // namespace ulvo
