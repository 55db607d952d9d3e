// Where the streaks that a stitching took share nothing to align them by, or the alignment matched none of what they
// all hold, one of them goes to the stitched queue alone: which one, and how much of it. Made for one choice, by the
// stitcher under the level's lock.
#pragma once

#include <span>
#include <vector>

#include "failover/merging/sent_history.h"
#include "failover/stitching/clock_spans.h"
#include "failover/stitching/taken_streaks.h"
#include "foundation/code_layout.h"

namespace ulvo {

// The streaks that are not chosen go back to their owners, which still have what the chosen one lacks.
// The previous source's streak may begin after a loss of its own, which another streak fills: then the streak whose
// first datagram continues what was sent comes first. It does where its member lost nothing before it, and the
// continuity counters agree. Where none does, each member lost what came right after the last sent, and only the time
// tells which holds the next: the streak whose first datagram reached the fastest member first comes first. Not one
// whose first came clearly before the latest datagram sent, neither for its time nor for its counters: that is older
// than what went out, which a member that alone had it while the group's thread starved still holds at the front of its
// queue. But where the member sent from holds only null datagrams yet, which reached the fastest member before the
// first datagram of the streak so chosen, whose member lost what came right before it, the member sent from goes on.
// A member's own order says nothing of what it lost: the chosen streak goes only up to its next loss, where another
// streak holds a datagram that reached the fastest member before the one after that loss, null datagrams too, or
// where the others hold only what came before the latest sent, as a stalled member's queue does at its front, but more
// behind it, or where a member holds nothing yet, as one whose thread stalls, and the one after that loss is not due
// yet: the lost may be there. So too at a later loss of its own,
// where the datagram after each loss before it came before that other one, which came before the datagram after this
// loss by more than its member held that, and the counters do not tell that the other cannot follow right after the
// chosen streak's datagram before this loss: where they tell so, the other lies further on, and its time says nothing
// of this loss. The rest goes back too, and the next pass weighs it against the others again.
// Over all of these, where the program's clock puts another streak's first datagram with media before the chosen
// one's, that streak comes first: clumped times and counters that go on from what was sent may fit both orders where
// the PCRs of a member's own datagrams around its losses leave room for one alone (see clock_spans.h).
// Null datagrams that end the chosen streak stay with their member where its next PCR tells a loss that no counter
// showed around them (see up_to_stuffing_after_own_loss).
class one_streak_choice {
 public:
  // `sent` is what the level sent before; `rate` the stream's clock rate as the streaks aligned so far tell, which the
  // choice leaves as it is. All three outlive the choice.
  one_streak_choice(taken_streaks& taken, const sent_history& sent, const clock_rate& rate)
      : taken_(taken), sent_(sent), clock_rate_(rate) {}

  // Returns the part of the chosen streak that goes to the stitched queue, whose packets are to be moved out of it
  // while `taken` lasts, and gives everything else back.
  std::span<saved_buffer_with_hash> choose();

 private:
  // Of the streaks other than `chosen`, the one whose first unsent datagram with media the clock's spans put before
  // that of `chosen` and of every other: the end of the streaks where there is none, or where another's is left
  // unplaced against it.
  ULVO_RARELY_RUN std::vector<taken_streaks::streak>::iterator lies_before_by_clock(taken_streaks::streak& chosen);

  taken_streaks& taken_;
  const sent_history& sent_;
  const clock_rate& clock_rate_;
};

}  // namespace ulvo
