// Where equally good alignments of two sequences disagree: the aligner marks the steps on which they do, and
// keeps one side's of those that no sign puts in order.
#pragma once

#include <algorithm>
#include <iterator>
#include <span>

#include "failover/stitching/pair_aligner.h"

namespace ulvo {

// Marks in `ours` where an equally good path disagrees with it. Equally good paths to one cell have the same
// number of matches, and so the same length.
void combine(pair_aligner::path& ours, const pair_aligner::path& other);

// Chooses in each run of ambiguous steps the share that is kept where nothing puts the run in order: the side with
// more elements in that run, as each share is what its member delivered and the other lacks. On a tie, the side with
// more ambiguous elements in the whole path, the first on a tie too.
void choose_kept_shares(pair_aligner::path& steps);

// Hands `each` every run of ambiguous steps in a row, in the path's order, as a span of the path, with the steps
// right before and right after it: nothing where the run opens or closes the path.
template <typename Each>
void for_each_ambiguous_run(pair_aligner::path& steps, Each&& each) {
  for (auto run = steps.begin(); run != steps.end();) {
    const auto end = std::find_if_not(run, steps.end(), [](const pair_aligner::step& one) { return one.ambiguous; });
    if (end == run) {
      ++run;
      continue;
    }
    const pair_aligner::step* before = run != steps.begin() ? &*std::prev(run) : nullptr;
    const pair_aligner::step* after = end != steps.end() ? &*end : nullptr;
    each(std::span(run, end), before, after);
    run = end;
  }
}

// The signs that may place an element of the share that a run does not keep.
struct loss_signs {
  const pair_aligner::continuity& continues;
  const pair_aligner::continuity& precedes;
  const pair_aligner::continuity& came_before;
  // Whether the counters put `between` into the one loss that the member of `earlier` shows from it on to `later`.
  const pair_aligner::fitting& counted_into_loss;
};

// Where a run keeps one share, puts each element of the other share into the one gap between two neighbours of the
// kept share (or the steps around the run) that the counters put it in, where they put it in no other and nothing
// tells against it: the kept share's member lost what lay there, and the element's counters mend that member's own,
// broken there. Only where every element of that share is so placed: elements that land in one gap together, or
// against their own order, or in no gap, leave the whole share out, as a datagram dropped is better than one sent out
// of order.
void place_counted_into_losses(pair_aligner::path& steps, const loss_signs& signs);

// Drops the ambiguous steps of the side that their run does not keep.
void drop_ambiguous(pair_aligner::path& steps);

}  // namespace ulvo
