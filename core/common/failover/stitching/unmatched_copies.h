// Two copies of one datagram that the alignment of the streaks left unmatched, each in a place of its own.
#pragma once

#include <vector>

#include "failover/stitching/sequence_alignment.h"
#include "failover/stitching/taken_streaks.h"

namespace ulvo {

// The alignment may leave two copies of one datagram unmatched, each in a place of its own, when their streaks had
// lost different datagrams around it: what the later copy's streak holds before it then comes after the earlier copy,
// behind a datagram that follows it. That part moves in front of the earlier copy, and the later copy goes.
// Filler data comes round to the same bytes a few datagrams on, within the time that copies may lie apart: two such
// datagrams are no copies where the later one's streak holds, before it, a datagram that the earlier one's streak
// holds after it. Both members' orders are the stream's, so the later lies a round or more on.
// Nor where the later copy's streak holds the datagram before it too, as where its member handed it over again: its
// first copy has its place in the order already, and what lies between the two in that streak does not come before it.
void mend_unmatched_copies(sequence_alignment::merged_sequence& order,
                           const std::vector<sequence_alignment::sequence>& sequences, taken_streaks& taken);

}  // namespace ulvo
