// Where the streaks of a stitching all lost the same datagrams, and another member may still hand them over. Used by
// the stitcher under the level's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "failover/merging/compound_stream_candidate_status.h"
#include "failover/stitching/given_back_order.h"
#include "failover/stitching/sequence_alignment.h"
#include "failover/stitching/taken_streaks.h"

namespace ulvo {

// A loss that every streak shared, null datagrams aside, across which the continuity counters alone told that it held
// nothing with payload, so that the stitched queue was kept whole. A packet that keeps its counter, as one that carries
// the clock reference alone, may still lie there unseen, and a member that held nothing when the queue was stitched
// may bring it: where one hands over before the first datagram after the loss goes out, the queue gives that one and
// what follows back to be stitched again with what it handed over.
struct open_shared_loss {
  // The first datagram after the loss, by its member and arrival order there.
  const std::string* source = nullptr;
  std::uint64_t arrival_order = 0;
  // The last few datagrams with more than null packets that the stitched order put before the loss, the last first.
  static constexpr std::size_t noted_before = 8;
  std::vector<buffer_ptr> before_loss;
  std::int64_t at_ms = 0;                   // When the queue was stitched.
  std::vector<const std::string*> awaited;  // The ids of the members that held nothing then.
  // The marks that the queue's datagrams from the first after the loss on had before stitching gave them its own,
  // in the queue's order: given back, they go with those.
  struct own_marks {
    packet_marks marks;
    bool guessed = false;
  };
  std::vector<own_marks> marks_before;
};

// Shortens `kept_lengths`, how much of each streak the stitched queue keeps, to what the merged order puts before the
// first loss that every streak shares, from position `from` of the order on, past which its next datagram is not due
// yet, where a member that holds nothing, as one whose thread is stalled, takes no part, or one whose streak was left
// out as holding only what came before the last sent (see taken_streaks::leave_out_stale), which it hands over next
// after those: it may still hand over in time what all of them lost, and sent from the stitched queue, what follows
// that loss would go out before it, which would then come too late and be let go of as sent. The rest goes back to the
// streaks' owners, to wait there until it is due. Every streak lost what lies between two datagrams that follow one
// another in the merged order where a streak holds both over a loss of its own, and none as neighbours; and somewhere
// before a datagram whose streak holds only null datagrams since its own one before, over more losses of its own than
// the runs of the others' datagrams that the order puts between the two, where the continuity counters do not show that
// nothing with payload but those runs lay there. What the merged order left out of a streak that has no share before
// the cut, where it came no earlier than what is kept could have, goes back too: it may be what seemed lost there.
// Nothing changes where no such loss comes before the last kept, where what the streaks keep would not stay in the
// merged order, or where a streak's owner would then offer first a datagram with marks of the method other than the one
// that the order puts right after the loss, unless it came right after a loss of its member's own and the order puts
// it after the cut: that one would go out by its marks before what the others hold without, and they would not meet in
// a stitching again. What a member held, and gives back, waits no less than the others' unheld copies of what lies
// before the cut tell; `clumped` is taken_streaks::clumped for the streaks. `given_back` notes the order of what goes
// back, which the next stitching keeps. Where the continuity counters alone kept the stitched queue whole across such a
// loss, `left_open` notes it (see open_shared_loss); it is reset otherwise.
void keep_before_shared_loss(const sequence_alignment::merged_sequence& order, std::size_t from,
                             std::span<const sequence_alignment::sequence> sequences, taken_streaks& taken,
                             std::span<const std::vector<std::int64_t>> clumped, const level_round& round,
                             std::vector<std::size_t>& kept_lengths, given_back_order& given_back,
                             std::optional<open_shared_loss>& left_open);

// Whether a stitching waits, making no queue, for the member that the last stitching left out as stale when it gave
// back what followed a loss of every streak (see `given_back`): where `taken` leaves that member out again, and the
// merged order, from position `from` on, begins with a datagram given back, while no streak begins with one that is
// due. Stitched now, what was given back would go into the stitched queue, and the member's copy of what every streak
// lost, handed over before it is due, would come after it and be let go of as sent. Waiting, the level sends nothing
// by marks meanwhile, as nothing the streaks begin with is due; once one is, or the member has handed over, they are
// stitched again.
bool waits_for_member_left_out(const sequence_alignment::merged_sequence& order, std::size_t from, taken_streaks& taken,
                               std::span<const std::size_t> kept_lengths, const given_back_order& given_back);

}  // namespace ulvo
