// The rules of the output's last check that know a member's old copy of a table, handed over again, by the copies of
// that table that went out. Used on the group's thread only.
#pragma once

#include <cstdint>
#include <span>

#include <boost/circular_buffer.hpp>

#include "failover/group/guard_state.h"
#include "failover/packets/arrival_log.h"
#include "failover/packets/saved_buffer.h"
#include "foundation/code_layout.h"

namespace ulvo {

class table_replays {
 public:
  // A table alone, beside stuffing, with the very bytes of the datagram that went out at `sent_at`, which its member
  // delivered before as `earlier_order` and lost datagrams since: that datagram carried the last copy of the table
  // that went out, or an earlier one that the copies sent since tell for an old copy, and the member came to this one
  // right after other bytes than it came to its own copy then.
  static bool repeats_a_copy_sent(const output_view& output, const member_place& member, const saved_buffer& record,
                                  std::uint64_t sent_at, std::uint64_t earlier_order);
  // Tables alone handed over again right after their last copies (see replay_rules), or a copy of a table sent, where
  // the table's next copy with these very bytes came to its member since, so that only its notes tell its copy before:
  // `earlier`, the latest before it with those bytes; null where none came lately.
  static bool again_before_their_next(const output_view& output, const member_place& member, const saved_buffer& record,
                                      std::uint64_t sent_at, const arrival_note* earlier);
  // Where a member had `fingerprint` right after `before`, losing nothing right before it, about one or two rounds of
  // the shortest loop before `at_ms`: from half a round to two rounds and a half.
  static bool followed_a_round_before(const output_view& output, std::uint64_t fingerprint, std::uint64_t before,
                                      std::int64_t at_ms) {
    return followed_a_round_before(output.members, output.shortest_round_ms, fingerprint, before, at_ms);
  }
  // The same over the members' notes, by a loop of `round_ms`, 0 while none is known.
  static bool followed_a_round_before(std::span<const member_place> members, std::int64_t round_ms,
                                      std::uint64_t fingerprint, std::uint64_t before, std::int64_t at_ms);

 private:
  // The record came right after other bytes than its member's copy at `earlier_order` did, and not as the stream come
  // round with the loop. Out of line, so that the rule above ends in a call to it, at no cost where it is not asked.
  ULVO_RARELY_RUN static bool came_after_other_bytes_in_the_round(const output_view& output, const member_place& member,
                                                                  const saved_buffer& record,
                                                                  std::uint64_t earlier_order);
  ULVO_RARELY_RUN static bool came_round_with_the_loop(const output_view& output, const member_place& member,
                                                       const saved_buffer& record, std::uint64_t earlier_order);
  static bool had_a_round_before(const boost::circular_buffer<arrival_note>& notes, std::uint64_t fingerprint,
                                 std::uint64_t before, std::int64_t since_ms, std::int64_t until_ms);
};

}  // namespace ulvo
