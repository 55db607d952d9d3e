// The rules of the output's last check for what a member delivers right after one of its own datagrams that dropped:
// losing nothing between, it lies where that one did, up to a loss, a mark that places it or a copy of what had gone
// out last then. Each such chain begins with a drop by another rule, which notes it here, and goes on over what the
// level let go of as lying at or before what it had sent as over what dropped. Used on the group's thread only.
#pragma once

#include "failover/group/guard_state.h"
#include "failover/packets/released_datagrams.h"
#include "failover/packets/saved_buffer.h"

namespace ulvo {

class chain_rules {
 public:
  // Its member delivered it right after one that dropped as lying before the last sent, and not as a copy of that.
  static bool follows_one_behind_sent(const output_view& output, const member_place& member,
                                      const saved_buffer& record);
  // Another member's copy of the same bytes, once each in the window, dropped as lying before the last sent, and
  // nothing went out since.
  static bool copies_one_behind_sent(const output_view& output, const member_place& member, const saved_buffer& record);
  // Notes a datagram that dropped as one before the last sent (`anchors`), or as the next of such a one.
  static void note_behind_sent(const output_view& output, member_place& member, const saved_buffer& record,
                               bool anchors);
  // Stuffing that its member delivered right after the latest of a chain.
  static void go_on_over_stuffing(member_place& member, const saved_buffer& record);
  // Its level let go of it as lying at or before what it had sent, and its member delivered it right after the latest
  // of a chain.
  static bool goes_on_over_released(const member_place& member, const released_datagram& released) {
    return member.behind_sent_from != 0 && released.arrival_order == member.behind_sent_from + 1;
  }
  // Notes such a one as the next of the chain.
  static void note_released(const output_view& output, member_place& member, const released_datagram& released);

  // Its own clock puts it before the last placed datagram sent, where no mark places it.
  static bool came_before_last_by_its_clock(const output_view& output, const member_place& member,
                                            const saved_buffer& record);
  // Notes a datagram that dropped so.
  static void note_before_last(const output_view& output, member_place& member, const saved_buffer& record);
  // Its member delivered it after one that dropped so, losing nothing between.
  static bool follows_one_before_last(const output_view& output, const member_place& member,
                                      const saved_buffer& record);

 private:
  // The chain goes on with that datagram, or ends where it copies what had gone out last where the chain began.
  static void go_on_with(const output_view& output, member_place& member, const buffer_ptr& datagram,
                         std::uint64_t arrival_order);
};

}  // namespace ulvo
