/*
 * Walks a merge chain for unmatched neighbours of one sequence with a run of the other's unmatched
 * steps between, and lets the callbacks judge whether that run may lie there.
 */
#include "failover/stitching/held_runs.h"

#include <algorithm>

#include "failover/stitching/guessed_seams.h"

namespace ulvo {

using step = pair_aligner::step;

bool splits_a_held_run(std::span<const step> chain, const pair_aligner::continuity& continues,
                       const pair_aligner::continuity& precedes, const pair_aligner::fitting& fits_between) {
  if (!fits_between) return false;
  // Adding to the index instead of subtracting from the size keeps chains shorter than three steps
  // from wrapping the unsigned bound.
  for (std::size_t earlier = 0; earlier + 2 < chain.size(); ++earlier) {
    const step& first = chain[earlier];
    if (first.matched) continue;
    const auto of_the_other = [&](const step& each) { return !each.matched && each.from_first != first.from_first; };
    std::size_t later = earlier + 1;
    while (later < chain.size() && of_the_other(chain[later])) ++later;
    if (later == chain.size() || later == earlier + 1) continue;
    const step& second = chain[later];
    if (second.matched || second.from_first != first.from_first || second.position != first.position + 1) continue;
    if (continues(first, second) != true) continue;
    // With the neighbours at chain indexes 2 and 5, the block is steps 3 and 4; the check on
    // `later` keeps it from being empty.
    const auto block = chain.subspan(earlier + 1, later - earlier - 1);
    const bool tied_to_an_end = std::ranges::any_of(block, [&](const step& each) {
      return told_to_follow(first, each, continues, precedes) || told_to_follow(each, second, continues, precedes);
    });
    if (tied_to_an_end) continue;
    if (std::ranges::any_of(block, [&](const step& each) { return !fits_between(first, each, second); })) return true;
  }
  return false;
}

}  // namespace ulvo
