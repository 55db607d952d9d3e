#include "failover/stitching/guessed_seams.h"

namespace ulvo {

using step = pair_aligner::step;

bool told_to_follow(const step& earlier, const step& later, const pair_aligner::continuity& continues,
                    const pair_aligner::continuity& precedes) {
  return continues(earlier, later) == true && (!precedes || precedes(earlier, later) != false);
}

bool seam_passes_own_gap(std::span<const step> chain, const pair_aligner::continuity& continues,
                         const pair_aligner::continuity& precedes) {
  const auto placed = [&](const step& a, const step& b) { return precedes && precedes(a, b).has_value(); };
  for (std::size_t at = 1; at + 1 < chain.size(); ++at) {
    const step& own_previous = chain[at - 1];
    const step& earlier = chain[at];
    const step& later = chain[at + 1];
    if (earlier.matched || later.matched || own_previous.matched || earlier.from_first == later.from_first ||
        own_previous.from_first != earlier.from_first)
      continue;
    if (told_to_follow(earlier, later, continues, precedes) && continues(own_previous, earlier) != true &&
        !placed(earlier, later) && !placed(own_previous, later))
      return true;
  }
  return false;
}

std::optional<std::size_t> seam_turns_over_shared_loss(std::span<const step> chain,
                                                       const pair_aligner::continuity& continues,
                                                       const pair_aligner::continuity& precedes,
                                                       const pair_aligner::continuity& came_before,
                                                       const pair_aligner::continuity& lost_between) {
  if (!lost_between) return std::nullopt;
  const auto placed = [](const pair_aligner::continuity& tells, const step& a, const step& b) {
    return tells && tells(a, b).has_value();
  };
  for (std::size_t at = 1; at + 1 < chain.size(); ++at) {
    const step& later_previous = chain[at - 1];
    const step& earlier = chain[at];
    const step& later = chain[at + 1];
    if (earlier.matched || later.matched || later_previous.matched || earlier.from_first == later.from_first ||
        later_previous.from_first != later.from_first)
      continue;
    const bool later_goes_on = at + 2 < chain.size() && told_to_follow(later, chain[at + 2], continues, precedes);
    if (told_to_follow(earlier, later, continues, precedes) && continues(later_previous, earlier) != true &&
        !later_goes_on && lost_between(later, earlier) == true && !placed(precedes, earlier, later) &&
        !placed(came_before, earlier, later))
      return at;
  }
  return std::nullopt;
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
