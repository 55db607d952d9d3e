// Where a continuity counter that ties a datagram of one streak right after one of another may have come round by
// chance, as a counter comes round to the same value now and then: the times at which the members had the two, the
// null datagrams that a member holds next to either, and the last datagram sent may tell that it did. Made for one
// alignment of the streaks, which it asks. Used by the stitcher under the level's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "failover/merging/sent_history.h"
#include "failover/packets/saved_buffer.h"
#include "failover/stitching/clock_spans.h"
#include "failover/stitching/sequence_alignment.h"
#include "failover/stitching/taken_streaks.h"
#include "wire/byte_reader.h"

namespace ulvo {

// A datagram that reached the fastest member this much before another, as far as the members' lateness tells, is not
// taken to follow it right after on the word of a continuity counter. It is less than the spread of copies, for it
// only makes the group doubt.
inline constexpr std::int64_t counter_doubt_ms = 10;
// A member that held its datagrams, as where its thread starved, gives each the time of its pace; but after a loss of
// its own the pace cannot count its datagrams back to its last PCR, as the stream went on by all it lost, and their
// times may lie some tens of milliseconds behind the time when the member had them. Another came clearly before such
// a datagram only by more than that.
inline constexpr std::int64_t paced_doubt_ms = 25;

class counter_doubts {
 public:
  // `sequences` are the streaks' datagrams as the alignment tells them apart; `clumped` tells, of each, how long the
  // clump that it came in was (taken_streaks::clumped, at `counter_doubt_ms`); `first_unsent` holds, for each streak,
  // the index of its first datagram not sent that is not a null datagram; `spans` are the clock's. All of them, and the
  // last datagram sent, have to outlive the doubts.
  counter_doubts(std::span<const taken_streaks::streak> streaks,
                 std::span<const sequence_alignment::sequence> sequences,
                 std::span<const std::vector<std::int64_t>> clumped, std::span<const std::size_t> first_unsent,
                 const clock_spans& spans, const sent_history& sent);

  // Whether the counter that ties `later` right after `earlier`, of another streak, may have come round: where the
  // later came clearly before, held or not, or out of turn with the null datagrams that a member holds next to either,
  // where it would sit inside a loss of the earlier's member, before or after null datagrams that both members may
  // hold, or where only the later goes on from the last datagram sent, so one of the two came round.
  bool may_have_come_round(sequence_and_index earlier, sequence_and_index later) const;

  // A datagram that its member held after a loss of its own, which carries the PCR that its mark counts from: its pace
  // puts it where that PCR lies, whatever its member lost before it.
  bool paced_by_own_pcr(sequence_and_index element) const;
  // Earlier by more than the doubt that a counter is allowed, and by all the time that its member held it; by more
  // where the other's member held it after a loss of its own, or handed it over in a clump. Where that one is paced by
  // its own PCR, by the counter's doubt, as every copy of the earlier tells, where the earlier's member is no faster
  // and had it before the held one's member could have had that one: a lateness that its level misjudged, as of a
  // member that handed over a clump, then puts it no earlier than it came.
  bool came_clearly_before(sequence_and_index first, sequence_and_index second) const;
  // Whether the counters tie `first` alone right before the next datagram of the other's member (see
  // goes_right_before_next_of): a counter that ties `first` to what was sent then came round by chance, or this one
  // did, and nothing tells which. Where each is so tied to the other's next, those two say nothing.
  bool tied_before_next_of_other_alone(sequence_and_index first, sequence_and_index other) const;
  // A streak's first unsent datagram that goes on by the counters from the last one sent, where another's does not nor
  // could lie between them, lies first unless a counter came round: not where its member had the last sent, or a copy,
  // and lost what followed, null datagrams aside, and the other's came earlier, nor where the clock's spans put the
  // other first. Where it shares no PID with the other, the counters of all that was sent may tell, where it came no
  // later.
  bool alone_goes_on_from_sent(sequence_and_index first, sequence_and_index other) const;

 private:
  const std::vector<saved_buffer_with_hash>& packets_of(sequence_and_index element) const;
  const saved_buffer& record_of(sequence_and_index element) const;
  // The latest that any streak's copy of the datagram reached the fastest member, with all that its member held it.
  std::int64_t latest_copy_ms(sequence_and_index element) const;
  // Whether the counters tie `first` right before the next datagram of the other's member, which had `other` before
  // that one, where `other` could not lie between the two, nor did `first` come clearly before that one: `other` then
  // lies before `first`.
  bool goes_right_before_next_of(sequence_and_index first, sequence_and_index other) const;
  // Null datagrams that a member holds right after `earlier`, having lost nothing since, lie between it and a datagram
  // of another streak that follows it right after, and so do those held right before `later`: a counter that ties the
  // two came round by chance where `later` came clearly before the last of the first or `earlier` clearly after the
  // first of the second.
  bool came_out_of_turn_with_stuffing(sequence_and_index earlier, sequence_and_index later) const;
  // Null datagrams that a member holds right after `own`, which follows a loss of its own, and before losing what
  // came next, may be those that another member holds right before `other`, across a loss of its own, where these did
  // not come clearly before `own`: `other` may then lie after `own` and those nulls, over what both lost, as well as
  // right before `own`, inside its member's loss, where a counter puts it. Nothing tells which.
  bool may_lie_past_shared_nulls(sequence_and_index own, sequence_and_index other) const;
  // Where the counters tie `later` right after `earlier` and right before the next datagram of `earlier`'s member as
  // well, it sits inside that member's loss, or both counters came round and it lies past the nulls after that one.
  bool turns_over_shared_nulls(sequence_and_index earlier, sequence_and_index later) const;
  // Null datagrams that `later`'s member holds right before it, having lost nothing between, and that follow a loss of
  // its own, may be those that `earlier`'s member holds across a loss of its own right before `earlier`, where those
  // too follow a loss and neither came clearly before the other: neither member ties its nulls to anything else.
  // `later` may then lie right after those nulls, inside the loss before `earlier`, as well as right after `earlier`,
  // past nulls of its own, where a counter puts it. Nothing tells which, unless these came clearly after `earlier`.
  bool may_lie_before_past_shared_nulls(sequence_and_index earlier, sequence_and_index later) const;

  std::span<const taken_streaks::streak> streaks_;
  std::span<const sequence_alignment::sequence> sequences_;
  std::span<const std::vector<std::int64_t>> clumped_;
  std::span<const std::size_t> first_unsent_;
  const clock_spans& spans_;
  const sent_history& sent_;
  byte_view last_sent_;  // The last datagram sent with media.
};

}  // namespace ulvo
