// Where a streak's member tells, by its own order, which datagram comes right after the last one sent. Used by the
// stitcher under the level's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "failover/merging/sent_history.h"
#include "failover/stitching/sequence_alignment.h"
#include "failover/stitching/taken_streaks.h"

namespace ulvo {

// The fingerprints of the streaks' datagrams that came right after the last datagram sent that tells a place, as
// their own members tell: the next that tells a place after that member's copy of it, with no loss between. A
// member that lost nothing there cannot hold stuffing or filler data between the two that the others lack.
std::vector<std::uint64_t> next_after_sent(taken_streaks& taken,
                                           const std::vector<sequence_alignment::sequence>& sequences,
                                           const sent_history& sent);

// Whether the record's member had the latest datagram sent before it: by its own order, or by the place it tells.
bool follows_sent_in_its_member(const saved_buffer& record, const sent_history& sent);
// The fingerprints of what the streaks' members had after the latest datagram sent, by their own orders.
std::vector<std::uint64_t> held_after_sent(taken_streaks& taken, const sent_history& sent);

// How many of the merged order's first elements lie before a datagram that its member delivered right after the last
// datagram sent, or right after its own copy of the last sent that carries media, with nothing lost between, where
// each of them is stuffing or has the bytes of one sent lately. Nothing lies between those two in the stream, so
// such an element is a copy of one that went out, whatever its time and counters tell: as filler data that another
// member delivered before a loss of its own, which its path's jitter put further from the copy that went out than
// copies may lie, and whose counters go on from the last sent by chance. A member's copy of filler data, found by its
// bytes and time, may be the next round of them, and what the order puts before its next then be new: it counts only
// where all before that next copy what went out, and where no other member's next of the last sent comes earlier.
// Nor where its member took that next for one handed over again out of its place, or its counters broke there.
std::size_t lying_before_next_of_sent(std::span<const sequence_and_index> order, taken_streaks& taken,
                                      const sent_history& sent);

// How many of the merged order's first elements went out or were lost: those that lie before the next of the latest
// sent, as above, or up to a datagram that lies before the latest, as a streak holds where the group's thread starved
// and went on past it. The last of a streak's datagrams that lies so is told by the continuity counters, which a
// datagram that came more than `counter_doubt_ms` after the latest sent does not outweigh. None lies so that came to
// its member after its copy of one sent from which the output went on to the latest with nothing between, whatever
// the counters tie.
std::size_t lying_before_sent(std::span<const sequence_and_index> order, taken_streaks& taken, const sent_history& sent,
                              std::int64_t counter_doubt_ms);

}  // namespace ulvo
