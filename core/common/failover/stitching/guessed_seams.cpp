#include "failover/stitching/guessed_seams.h"

namespace ulvo {

using step = pair_aligner::step;

namespace {

// Where the chain puts an element of one sequence right after one of the other's, none of the three matched: the
// element before the seam, of either sequence, the two at the seam, and the one after it, if any.
struct cross_seam {
  const step& previous;
  const step& earlier;
  const step& later;
  const step* next = nullptr;
};

// The place in the chain of the earlier of the first such seam of which `holds` is true, taken in the chain's order.
template <typename Holds>
std::optional<std::size_t> first_cross_seam(std::span<const step> chain, Holds holds) {
  for (std::size_t at = 1; at + 1 < chain.size(); ++at) {
    const cross_seam seam{.previous = chain[at - 1],
                          .earlier = chain[at],
                          .later = chain[at + 1],
                          .next = at + 2 < chain.size() ? &chain[at + 2] : nullptr};
    if (seam.earlier.matched || seam.later.matched || seam.previous.matched ||
        seam.earlier.from_first == seam.later.from_first)
      continue;
    if (holds(seam)) return at;
  }
  return std::nullopt;
}

// Whether the later, turned over to lie before the earlier, would lie inside the loss of the earlier's own sequence
// right before the earlier, where that loss leaves no room for it: the element before the earlier in its own
// sequence, the later and the earlier are asked of `leaves_no_room`.
bool turned_over_leaves_no_room(const cross_seam& seam, const pair_aligner::fitting& leaves_no_room) {
  if (!leaves_no_room || seam.earlier.position == 0) return false;
  step own_before = seam.earlier;
  --own_before.position;
  return leaves_no_room(own_before, seam.later, seam.earlier);
}

}  // namespace

bool told_to_follow(const step& earlier, const step& later, const pair_aligner::continuity& continues,
                    const pair_aligner::continuity& precedes) {
  return continues(earlier, later) == true && (!precedes || precedes(earlier, later) != false);
}

bool seam_passes_own_gap(std::span<const step> chain, const pair_aligner::continuity& continues,
                         const pair_aligner::continuity& precedes, const pair_aligner::fitting& leaves_no_room) {
  const auto placed = [&](const step& a, const step& b) { return precedes && precedes(a, b).has_value(); };
  const auto passes = [&](const cross_seam& seam) {
    return seam.previous.from_first == seam.earlier.from_first &&
           told_to_follow(seam.earlier, seam.later, continues, precedes) &&
           continues(seam.previous, seam.earlier) != true && !placed(seam.earlier, seam.later) &&
           !placed(seam.previous, seam.later) &&
           !(leaves_no_room && leaves_no_room(seam.previous, seam.later, seam.earlier));
  };
  return first_cross_seam(chain, passes).has_value();
}

std::optional<std::size_t> seam_turns_over_shared_loss(std::span<const step> chain,
                                                       const pair_aligner::continuity& continues,
                                                       const pair_aligner::continuity& precedes,
                                                       const pair_aligner::continuity& came_before,
                                                       const pair_aligner::continuity& lost_between,
                                                       const pair_aligner::fitting& leaves_no_room) {
  if (!lost_between) return std::nullopt;
  const auto placed = [](const pair_aligner::continuity& tells, const step& a, const step& b) {
    return tells && tells(a, b).has_value();
  };
  return first_cross_seam(chain, [&](const cross_seam& seam) {
    if (seam.previous.from_first != seam.later.from_first) return false;
    const bool later_goes_on = seam.next != nullptr && told_to_follow(seam.later, *seam.next, continues, precedes);
    return told_to_follow(seam.earlier, seam.later, continues, precedes) &&
           continues(seam.previous, seam.earlier) != true && !later_goes_on &&
           lost_between(seam.later, seam.earlier) == true && !placed(precedes, seam.earlier, seam.later) &&
           !placed(came_before, seam.earlier, seam.later) && !turned_over_leaves_no_room(seam, leaves_no_room);
  });
}

bool goes_on_into_one_only(const step* before, const step& first, const step& other,
                           const pair_aligner::continuity& continues, const pair_aligner::fitting& fits_between) {
  return before != nullptr && continues(*before, first) == true && continues(*before, other) == false &&
         !(fits_between && fits_between(*before, other, first));
}

bool puts_one_after_what_it_precedes(std::span<const step> steps, const pair_aligner::continuity& precedes) {
  if (!precedes) return false;
  for (std::size_t earlier = 0; earlier < steps.size(); ++earlier) {
    for (std::size_t later = earlier + 1; later < steps.size(); ++later) {
      if (steps[earlier].from_first != steps[later].from_first && precedes(steps[later], steps[earlier]) == true)
        return true;
    }
  }
  return false;
}

}  // namespace ulvo
