// What the continuity counters of the datagrams sent tell about the order of two datagrams of the streaks, where their
// own counters cannot, as where one goes on into the other only by a counter that came round. Each PID's counter
// stands where the last datagram sent that carries it left it, as long as nothing that the streaks hold before the two
// carries it too: the first of them that carries the PID goes on from there, or what lies between was lost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "failover/merging/sent_history.h"
#include "failover/stitching/sequence_alignment.h"
#include "failover/stitching/taken_streaks.h"

namespace ulvo {

class standing_counters {
 public:
  // `first_unsent` holds, for each streak, the index of its first datagram not sent.
  standing_counters(std::span<const taken_streaks::streak> streaks, std::span<const std::size_t> first_unsent,
                    const sent_history& sent)
      : streaks_(streaks), first_unsent_(first_unsent), sent_(sent) {}

  // Whether `first` lies before `other`: on a PID that both carry, `first` goes on from where the counter stands
  // and `other` does not. The other way round, that counter would have come all the way round over datagrams lost.
  // Not where the same stuffing after what was sent tells the other way.
  bool goes_on_first(sequence_and_index first, sequence_and_index other) const;

 private:
  // The counter at which the PID stands before both: nothing where a streak holds a datagram that carries it before
  // either in its own streak, or, in a third, one that reached the fastest member no later than `first`.
  std::optional<std::uint8_t> standing(sequence_and_index first, sequence_and_index other, std::uint16_t pid) const;
  bool carried_before(sequence_and_index element, std::uint16_t pid) const;
  // Whether `other` follows with nothing lost the stuffing after which the member of `first` lost something.
  bool follows_own_stuffing_first(sequence_and_index first, sequence_and_index other) const;

  std::span<const taken_streaks::streak> streaks_;
  std::span<const std::size_t> first_unsent_;
  const sent_history& sent_;
};

}  // namespace ulvo
