// Seams that a continuity counter tells, and where the order that rests on them is a guess: a counter comes round to
// the same value now and then. Used by the pair aligner.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "failover/stitching/pair_aligner.h"

namespace ulvo {

// Whether `later` is told to follow right after `earlier`, and nothing weaker tells the opposite.
bool told_to_follow(const pair_aligner::step& earlier, const pair_aligner::step& later,
                    const pair_aligner::continuity& continues, const pair_aligner::continuity& precedes);

// Whether the chain puts an element of one sequence right after the other's, by the counters alone, where that one
// follows a gap of its own sequence that nothing fills: its member lost what lay before it, and so did the other's,
// which the chain puts after both. The element could as well have filled that gap, and the counter that ties it
// there may have come round: both ways leave a loss that both members share. Only where nothing weaker places the
// element against the two, nor does `leaves_no_room` tell that the element, with what the counters need around it,
// cannot lie in that gap: then nothing tells which way is the true one.
bool seam_passes_own_gap(std::span<const pair_aligner::step> chain, const pair_aligner::continuity& continues,
                         const pair_aligner::continuity& precedes, const pair_aligner::fitting& leaves_no_room = {});

// Whether the chain puts an element of one sequence right after the other's, by the counters alone, inside a gap of
// the later's own sequence that nothing ties it to: the element before it is the later's own, which does not go on
// into it. The later may as well lie before it, over what both members lost, where the later's member lost what came
// right after it and the earlier's what came right before it, and the later is not told to go on into what follows:
// a loss mark tells that a member lost something, not how much, and on a PID that carries sixteen packets between the
// two the counter comes round to tie them. Only where nothing weaker, nor the times at which they came, places the
// two, and `leaves_no_room` does not tell that the later, with what the counters need around it, cannot lie inside the
// loss of the earlier's own sequence right before the earlier, as the other way puts it: then nothing tells which way
// is the true one. The place in the chain of the first such earlier: what lies before it does not rest on that seam.
std::optional<std::size_t> seam_turns_over_shared_loss(std::span<const pair_aligner::step> chain,
                                                       const pair_aligner::continuity& continues,
                                                       const pair_aligner::continuity& precedes,
                                                       const pair_aligner::continuity& came_before,
                                                       const pair_aligner::continuity& lost_between,
                                                       const pair_aligner::fitting& leaves_no_room = {});

// Whether what lies before a run goes on into `first` and not into `other`, where `other` could not lie between them:
// the start that they tell. An order that opens with `other` instead, though nothing else tells it wrong, rests on a
// counter that came round or on a seam over what both members lost, and nothing tells which.
bool goes_on_into_one_only(const pair_aligner::step* before, const pair_aligner::step& first,
                           const pair_aligner::step& other, const pair_aligner::continuity& continues,
                           const pair_aligner::fitting& fits_between);

// Whether the steps put an element of one sequence after one of the other's that the weaker signs tell to lie after
// it, however far apart.
bool puts_one_after_what_it_precedes(std::span<const pair_aligner::step> steps,
                                     const pair_aligner::continuity& precedes);

}  // namespace ulvo
