// Where equally good alignments of two sequences disagree: the aligner marks the steps on which they do, and
// keeps one side's of those that no sign puts in order.
#pragma once

#include "failover/stitching/pair_aligner.h"

namespace ulvo {

// Marks in `ours` where an equally good path disagrees with it. Equally good paths to one cell have the same
// number of matches, and so the same length.
void combine(pair_aligner::path& ours, const pair_aligner::path& other);

// The side with more ambiguous elements, the first on a tie.
bool keeps_first(const pair_aligner::path& steps);

// Drops the ambiguous steps of the side that is not kept.
void drop_ambiguous(pair_aligner::path& steps, bool keep_first);

}  // namespace ulvo
