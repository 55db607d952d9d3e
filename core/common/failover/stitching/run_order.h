// Where the alignment's scores leave a run of steps in doubt: the counters, the clock and the times of arrival
// that put it in the one order they tell, and the fallbacks where they tell none.
#pragma once

#include "failover/stitching/pair_aligner.h"

namespace ulvo {

// The checks that order a run of steps that the scores leave in doubt.
struct run_signs {
  const pair_aligner::continuity& continues;
  const pair_aligner::continuity& precedes;
  const pair_aligner::opening& opens;
  const pair_aligner::continuity& came_before;
  const pair_aligner::fitting& fits_between;
  const pair_aligner::continuity& lost_between;
  const pair_aligner::fitting& leaves_no_room;
  // Whether a block told to go right before the earlier's next may follow a neighbour that it does not go on from.
  bool blocks_close_breaks = false;
  bool opening_share_may_take_a_block = false;  // Also a share that opens the sequences or follows what both hold.
};

// Puts each run of ambiguous steps of the path in the one order that its signs tell, where they tell one.
void order_ambiguous_runs(pair_aligner::path& steps, const run_signs& signs);

}  // namespace ulvo
