// The rule of the output's last check for a round of a loop that the output passed over unseen. Where the group's
// thread starved for about a round, the output may go on from one member's stale datagram to another member's copy of
// the next bytes a round on: the clock runs straight on, so no jump back tells it. What the first member delivered
// between its datagram and its own copy of those bytes a round on is then older than what went out, however new its
// marks make it look. The guard notes the member there as each datagram goes out, and asks this of what that member
// hands over next. Used on the group's thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "failover/group/guard_state.h"
#include "failover/packets/saved_buffer.h"

namespace ulvo {

class round_passed_over {
 public:
  // Before `record` goes out, while `output` still ends with the datagram before it: where the output goes a round on
  // from that one, notes so its member among `members`. `placing` tells whether the record tells a place.
  static void note_going_out(const output_view& output, std::span<member_place> members, const saved_buffer& record,
                             bool placing, std::int64_t latency_ms);
  // Its member's two copies of some bytes lie half a round or more apart in its order, where its rate tells.
  static bool apart_by_half_a_round(const member_place& member, const sighting& copies, std::int64_t round_ms);
  // As `record` goes out from another member, where `member` awaits the end of a round passed over: `copy` is
  // `member`'s sighting of the record's bytes, whose earlier copy lies after its known place.
  static void end_at_later_copy(member_place& member, const sighting& copy, const saved_buffer& record,
                                std::int64_t round_ms);
  // Its member delivered it in the round that the output passed over, after its datagram that went out.
  static bool lies_in(const member_place& member, const saved_buffer& record) {
    return record.arrival_order > member.passed_round_after && record.arrival_order <= member.passed_round_through;
  }

 private:
  static std::optional<double> datagrams_in_half_a_round(const member_place& member, std::int64_t round_ms);
  static bool soon_after_own_copy(const member_place& member, std::uint64_t after, std::int64_t round_ms);
};

}  // namespace ulvo
