// The rules of the output's last check for a member's first datagram past a loss of its own right after its exact
// known place, where the output passed over what came after that place (see
// skipped_output::lies_past_own_loss_at_place): it drops, unless a member's order puts it, or its member's next that
// tells a place, after the last sent. The order of another member that delivered the last sent, or its copy, tells that
// of other datagrams too, which the guard asks here. They change nothing. Used on the group's thread only.
#pragma once

#include <cstdint>

#include "failover/group/guard_state.h"
#include "failover/group/skipped_output.h"
#include "failover/packets/saved_buffer.h"

namespace ulvo {

class past_own_loss_rules {
 public:
  // A datagram that may lie in what the output passed over right after its member's known place (`place`), which no
  // member's order puts after the last sent, nor that of its member's next.
  static bool lies_past_own_loss_at_place(const output_view& output, const skipped_output& skipped,
                                          const member_place& member, const saved_buffer& record,
                                          skipped_output::known_place place);
  // Another member delivered the bytes of the last sent once in its window, as the one that sent it or as its copy,
  // and after it the record's bytes, once, which never went out; the record's own member had them once too.
  static bool follows_last_sent_at_another(const output_view& output, const member_place& member,
                                           const saved_buffer& record);
  // The same of the member's next datagram that tells a place, which it delivered right after the record, losing
  // nothing between and its counters unbroken.
  static bool next_follows_last_sent_at_another(const output_view& output, const member_place& member,
                                                const saved_buffer& record);

 private:
  // The member delivered the datagram of that fingerprint once in its window, at that order, it never went out, and
  // another member delivered it once, after its own copy of the last sent.
  static bool delivered_after_last_sent_at_another(const output_view& output, const member_place& member,
                                                   std::uint64_t fingerprint, std::uint64_t order);
};

}  // namespace ulvo
