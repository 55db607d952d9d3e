// Where a way to merge two sequences splits what one member handed over as neighbours. Used by the pair aligner.
#pragma once

#include <span>

#include "failover/stitching/pair_aligner.h"

namespace ulvo {

// Whether the chain puts elements of one sequence between two neighbours of the other's own that are told to follow
// right after one another, where one of them could not lie between the two: a member that lost nothing between two
// datagrams had them in the stream's order, whatever the times or the counts from elsewhere tell. Not where the
// counters tie such an element to either neighbour: one of those seams came round by chance, and nothing tells which.
bool splits_a_held_run(std::span<const pair_aligner::step> chain, const pair_aligner::continuity& continues,
                       const pair_aligner::continuity& precedes, const pair_aligner::fitting& fits_between);

}  // namespace ulvo
