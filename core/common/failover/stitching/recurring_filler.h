// Filler data comes round to the same bytes every few datagrams, so that its fingerprint alone would take datagrams of
// different rounds for copies of one. Before the streaks of a stitching attempt are aligned, the sightings of such
// bytes get fingerprints of their own round. Used under the level's lock.
#pragma once

#include <vector>

#include "failover/merging/compound_stream_candidate_status.h"
#include "failover/stitching/sequence_alignment.h"

namespace ulvo {

class taken_streaks;

// `sequences` holds one fingerprint sequence per streak of `taken`, in the same order.
void tell_recurring_filler_apart(std::vector<sequence_alignment::sequence>& sequences, taken_streaks& taken,
                                 const level_round& level);

}  // namespace ulvo
