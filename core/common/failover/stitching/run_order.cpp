#include "failover/stitching/run_order.h"

#include <algorithm>
#include <utility>

#include "failover/stitching/ambiguous_paths.h"
#include "failover/stitching/guessed_seams.h"
#include "failover/stitching/held_runs.h"

namespace ulvo {
namespace {

using path = pair_aligner::path;
using step = pair_aligner::step;

// Whether two neighbours of a chain follow one another in one sequence, which holds them in its own order. That one
// does not go on into the other there tells only that the sequence lost what lay between them.
bool in_one_sequence(const step& a, const step& b) { return a.matched || b.matched || a.from_first == b.from_first; }

// The steps with what lies before and after them.
path chain_of(const step* before, std::span<const step> steps, const step* after) {
  path chain;
  if (before != nullptr) chain.push_back(*before);
  chain.insert(chain.end(), steps.begin(), steps.end());
  if (after != nullptr) chain.push_back(*after);
  return chain;
}

// Whether the two neighbours of a chain are told to be in the wrong order where they join the two sequences'
// elements. Where one does not go on into the other there, but is told to come before it, something that both lost
// lies between.
bool breaks_at(const step& a, const step& b, const run_signs& signs) {
  return !in_one_sequence(a, b) && signs.continues(a, b) == false && !(signs.precedes && signs.precedes(a, b) == true);
}

// As `breaks_at`, where the times of arrival count too: wrong where the second came clearly before the first, and
// where one does not go on into the other, that the first came clearly before tells that both lost what lies between.
// Weaker than what the counts tell either way.
bool breaks_by_time_at(const step& a, const step& b, const run_signs& signs) {
  if (in_one_sequence(a, b)) return false;
  const bool told_before = signs.precedes && signs.precedes(a, b) == true;
  if (told_before) return false;
  const bool told_after = signs.precedes && signs.precedes(a, b) == false;
  const std::optional<bool> came_first = signs.came_before ? signs.came_before(a, b) : std::nullopt;
  if (came_first == false) return true;
  return signs.continues(a, b) == false && !(came_first == true && !told_after);
}

using seam_check = bool (*)(const step& a, const step& b, const run_signs& signs);

// Whether each member lost what lay right between the two neighbours of a chain, where they join the two sequences'
// elements, and nothing weaker puts the later first: a counter that breaks there tells only that something lies
// between them, which both may have lost, as it does of any other way to place them there.
bool across_a_shared_loss(const step& a, const step& b, const run_signs& signs) {
  if (!signs.lost_between || signs.lost_between(a, b) != true) return false;
  if (signs.precedes && signs.precedes(a, b) == false) return false;
  return !(signs.came_before && signs.came_before(a, b) == false);
}

// As `breaks_at` and `breaks_by_time_at`, where a seam across a loss that both members show is not told wrong.
bool breaks_past_shared_loss_at(const step& a, const step& b, const run_signs& signs) {
  return breaks_at(a, b, signs) && !across_a_shared_loss(a, b, signs);
}
bool breaks_by_time_past_shared_loss_at(const step& a, const step& b, const run_signs& signs) {
  return breaks_by_time_at(a, b, signs) && !across_a_shared_loss(a, b, signs);
}

// Whether the step is one of that sequence's own elements.
bool belongs_to(const step& each, bool first) { return each.matched || each.from_first == first; }

// Whether the chain puts elements of one sequence, which its member had after a loss of its own, between one of its
// elements and the other sequence's next, which the counters tell to follow right after that one, where they could not
// lie between the two: both may have lost what lay between, but only what keeps the two's PIDs going, and an element
// that does not keep them goes after both. Where the counters also tell one of those elements to follow right after
// the first, or to go right before the other's, one of the two seams came round by chance, and nothing tells which.
// Only the other's next counts: the farther two elements lie apart, the likelier their counters came round by chance.
bool splits_a_told_seam(const path& chain, const run_signs& signs) {
  if (!signs.fits_between) return false;
  for (std::size_t earlier = 0; earlier + 2 < chain.size(); ++earlier) {
    if (chain[earlier].matched) continue;
    const bool own = chain[earlier].from_first;
    std::size_t later = earlier + 1;
    while (later < chain.size() && !belongs_to(chain[later], !own)) ++later;
    if (later == chain.size() || later == earlier + 1) continue;
    if (!told_to_follow(chain[earlier], chain[later], signs.continues, signs.precedes)) continue;
    const auto block = std::span(chain).subspan(earlier + 1, later - earlier - 1);
    const bool tied_to_an_end = std::ranges::any_of(block, [&](const step& element) {
      return told_to_follow(chain[earlier], element, signs.continues, signs.precedes) ||
             told_to_follow(element, chain[later], signs.continues, signs.precedes);
    });
    if (tied_to_an_end) continue;
    if (std::ranges::any_of(
            block, [&](const step& element) { return !signs.fits_between(chain[earlier], element, chain[later]); }))
      return true;
  }
  return false;
}

// Where two neighbours of a chain do not go on from one into the other, the earlier may still be told to lie before
// the later: the later opens a block of its own sequence's neighbours, which nothing goes between, told to go right
// before the earlier's next in the earlier's own sequence. Each member then lost what lay between the two, as where
// each lost a datagram next to the same place. Not where the times tell the opposite.
bool may_open_a_block_after(const step& earlier, const step& later, const run_signs& signs) {
  if (!signs.blocks_close_breaks || earlier.matched || later.matched || earlier.from_first == later.from_first)
    return false;
  if (signs.continues(earlier, later) != false) return false;
  if (signs.precedes && signs.precedes(earlier, later) == false) return false;
  return !(signs.came_before && signs.came_before(earlier, later) == false);
}

// Whether the share of one sequence that ends the chain, which the next block is to follow across a seam that does not
// go on, began where the counters tie it to follow right after the other sequence's element before it: the shares of
// the two then take turns. Without that, nothing tells that both lost what lies after the share, rather than that a
// counter came round by chance to tie the other's element to one further on. `before` goes ahead of the chain. A share
// that opens the sequences, or follows what both hold, has no seam to follow: where the run's order otherwise rests on
// a seam alone, whose counter may as well have come round, the block may follow it, and the order that undoes fewer
// told seams decides.
bool share_follows_a_told_seam(const step* before, std::span<const step> chain, const run_signs& signs) {
  if (chain.empty() || chain.back().matched) return false;
  const bool own = chain.back().from_first;
  std::size_t first = chain.size() - 1;
  while (first > 0 && !chain[first - 1].matched && chain[first - 1].from_first == own) --first;
  const step* entry = first > 0 ? &chain[first - 1] : before;
  if (entry == nullptr || entry->matched) return signs.opening_share_may_take_a_block;
  return entry->from_first != own && told_to_follow(*entry, chain[first], signs.continues, signs.precedes);
}

// Whether `next` goes on the block that ends with `last`: a neighbour in the same sequence.
bool extends_block(const step& last, const step& next, const run_signs& signs) {
  return !next.matched && !last.matched && next.from_first == last.from_first && signs.continues(last, next) == true;
}

// Whether the block that `earlier` does not go on into, and that ends with `last`, is told to go right before `next`,
// the earlier's next in its own sequence, which is not its neighbour.
bool block_closed_by(const step& earlier, const step& last, const step& next, const run_signs& signs) {
  return !next.matched && next.from_first == earlier.from_first && signs.continues(earlier, next) != true &&
         told_to_follow(last, next, signs.continues, signs.precedes);
}

// Whether a block that the earlier does not go on into may close where the run ends: both sequences hold what follows,
// which the earlier is not told to go right before. Each member then lost what lay next to the block, as where both
// lost a datagram on either side of it. Where the counters tell the earlier to go right before it, the block may still
// lie between the two where it keeps every PID that ties them going.
bool closes_into(const step& earlier, std::span<const step> block, const step& after, const run_signs& signs) {
  if (!after.matched) return false;
  if (signs.continues(earlier, after) != true) return true;
  return signs.fits_between &&
         std::ranges::all_of(block, [&](const step& each) { return signs.fits_between(earlier, each, after); });
}

// Whether nothing in the chain is told to be in the wrong order. A chain that opens the sequences and holds what is
// told to come first begins with it.
bool holds_together(const step* before, const path& steps, const step* after, const run_signs& signs,
                    seam_check breaks = breaks_at) {
  if (before == nullptr && signs.opens && !steps.empty() && signs.opens(steps.front()) == false &&
      std::ranges::any_of(steps, [&](const step& each) { return signs.opens(each) == true; }))
    return false;
  const path chain = chain_of(before, steps, after);
  for (std::size_t at = 0; at + 1 < chain.size(); ++at) {
    if (!breaks(chain[at], chain[at + 1], signs)) continue;
    if (!may_open_a_block_after(chain[at], chain[at + 1], signs) ||
        !share_follows_a_told_seam(before, std::span(chain).first(at + 1).subspan(before != nullptr ? 1 : 0), signs))
      return false;
    std::size_t last = at + 1;
    while (last + 1 < chain.size() && extends_block(chain[last], chain[last + 1], signs)) ++last;
    if (last + 1 == chain.size()) return false;
    if (!block_closed_by(chain[at], chain[last], chain[last + 1], signs) &&
        !(after != nullptr && last + 2 == chain.size() &&
          closes_into(chain[at], std::span(chain).subspan(at + 1, last - at), *after, signs)))
      return false;
  }
  return !splits_a_told_seam(chain, signs) &&
         !splits_a_held_run(chain, signs.continues, signs.precedes, signs.fits_between);
}

// Whether the other part could go into a gap of this one: two neighbours of the part that are not told to follow
// one another, so that its sequence may have lost what lay between them, where the other part is told to begin right
// after the first or to end right before the second. Such a gap need not be told: where a member lost what came after
// a datagram, the next one that it has may carry none of its PIDs, and a seam that a counter tells elsewhere may be one
// that came round by chance.
bool has_gap_for(const path& part, const path& other_part, const pair_aligner::continuity& continues,
                 const pair_aligner::continuity& precedes) {
  return std::ranges::adjacent_find(part, [&](const step& a, const step& b) {
           return continues(a, b) != true && (told_to_follow(a, other_part.front(), continues, precedes) ||
                                              told_to_follow(other_part.back(), b, continues, precedes));
         }) != part.end();
}

// One part, then the other: where exactly one of the two ways is told right at its seam. Not where one part could
// also go into a gap of the other: a counter that came round may tell the seam right, and then the steps decide. Nor
// where that puts one after what it came clearly before, or what its own PCR puts it before.
std::optional<path> one_part_after_the_other(const path& first_part, const path& other_part, const run_signs& signs) {
  const pair_aligner::continuity& continues = signs.continues;
  const pair_aligner::continuity& precedes = signs.precedes;
  const bool first_then_other = told_to_follow(first_part.back(), other_part.front(), continues, precedes);
  if (first_then_other == told_to_follow(other_part.back(), first_part.front(), continues, precedes))
    return std::nullopt;
  if (has_gap_for(first_part, other_part, continues, precedes) ||
      has_gap_for(other_part, first_part, continues, precedes))
    return std::nullopt;
  path ordered = first_then_other ? first_part : other_part;
  const path& rest = first_then_other ? other_part : first_part;
  ordered.insert(ordered.end(), rest.begin(), rest.end());
  return puts_one_after_what_it_precedes(ordered, signs.came_before) ? std::nullopt : std::optional<path>(ordered);
}

// Whether the way, one part after the other, keeps the seam between them where the counters tell the later part's
// start to follow right after the element that both sequences hold before the run as well, in the later part's own
// sequence: one of the two counters came round by chance, and where the datagrams counted from that element do not put
// the earlier part first either, nothing tells which.
bool seam_against_the_one_before(const step* before, const path& way, std::size_t later_from, const run_signs& signs) {
  if (before == nullptr || !before->matched || later_from == 0 || later_from >= way.size()) return false;
  const step& later = way[later_from];
  if (!told_to_follow(*before, later, signs.continues, signs.precedes)) return false;
  return !signs.precedes || signs.precedes(way.front(), later) != true;
}

// Which of the two next elements goes first: the one that `previous` goes on into where it cannot go on into the
// other and the other could not lie between them, or the one that the other is told to follow right after. That
// `previous` goes on into one tells nothing by itself: the other may come between them and share nothing with either.
// Nor that it cannot go on into one: what lies between may be lost on both sides and share nothing with the other.
// Where none of that tells, the weaker signs of `precedes` do. Before all the rest, the one told to open the
// sequences, where the other is told not to. Which one the other is told to follow counts only where `by_who_follows`.
std::optional<bool> first_goes_next(const step* previous, const step& first, const step& other, const run_signs& signs,
                                    bool by_who_follows, bool& by_seam_alone) {
  const pair_aligner::continuity& continues = signs.continues;
  const pair_aligner::continuity& precedes = signs.precedes;
  if (previous == nullptr && signs.opens) {
    const std::optional<bool> first_opens = signs.opens(first);
    const std::optional<bool> other_opens = signs.opens(other);
    if (first_opens == true && other_opens == false) return true;
    if (other_opens == true && first_opens == false) return false;
  }
  if (previous != nullptr) {
    const auto may_lie_between = [&](const step& between, const step& later) {
      return signs.fits_between && signs.fits_between(*previous, between, later);
    };
    const std::optional<bool> to_first = continues(*previous, first);
    const std::optional<bool> to_other = continues(*previous, other);
    if (to_other == false && to_first == true && !may_lie_between(other, first)) return true;
    if (to_first == false && to_other == true && !may_lie_between(first, other)) return false;
  }
  if (by_who_follows) {
    const bool first_then_other = told_to_follow(first, other, continues, precedes);
    if (first_then_other != told_to_follow(other, first, continues, precedes)) {
      by_seam_alone = true;
      return first_then_other;
    }
  }
  if (precedes) return precedes(first, other);
  return std::nullopt;
}

// The longest start of an interleaving of the parts in which each step is told, and how much of each part it took.
struct told_start {
  path steps;
  std::size_t from_first = 0;
  std::size_t from_other = 0;
  // Whether a step was told only by which of the two the other is told to follow.
  bool by_seam_alone = false;
};

told_start interleave_while_told(const step* before, const path& first_part, const path& other_part,
                                 const run_signs& signs, bool by_who_follows) {
  told_start start;
  start.steps.reserve(first_part.size() + other_part.size());  // `previous` points into it.
  const step* previous = before;
  while (start.from_first < first_part.size() || start.from_other < other_part.size()) {
    bool takes_first = start.from_other == other_part.size();
    if (start.from_first < first_part.size() && start.from_other < other_part.size()) {
      const std::optional<bool> first_goes =
          first_goes_next(previous, first_part[start.from_first], other_part[start.from_other], signs, by_who_follows,
                          start.by_seam_alone);
      if (!first_goes) break;
      takes_first = *first_goes;
    }
    previous = &start.steps.emplace_back(takes_first ? first_part[start.from_first++] : other_part[start.from_other++]);
  }
  return start;
}

// Whether the datagram told to open a run right after the one before it is told as well to go right between two
// neighbours of the other part, which do not go on from one another: it fills the gap that its member's path and the
// other's both tell, and the counter that tied it to the one before came round by chance, as where both members lost
// what lay right after that one. Taken as told, the start would put it before what the other part holds ahead of it.
bool start_fills_a_gap_of_the_other(const step* before, const told_start& start, const path& first_part,
                                    const path& other_part, const pair_aligner::continuity& continues) {
  if (before == nullptr || start.steps.empty()) return false;
  const step& opening = start.steps.front();
  const path& other = opening.from_first ? other_part : first_part;
  return std::ranges::adjacent_find(other, [&](const step& earlier, const step& later) {
           return continues(earlier, opening) == true && continues(opening, later) == true &&
                  continues(earlier, later) != true;
         }) != other.end();
}

// What the one way that nothing tells wrong holds before the datagram that a guessed seam places: that seam decides
// nothing before it.
told_start told_up_to(const path& way, std::size_t guessed, told_start start) {
  if (guessed == 0 || guessed > way.size()) return start;
  told_start longer;
  longer.steps.assign(way.begin(), way.begin() + static_cast<std::ptrdiff_t>(guessed));
  longer.from_first = static_cast<std::size_t>(std::ranges::count_if(longer.steps, &step::from_first));
  longer.from_other = longer.steps.size() - longer.from_first;
  return longer;
}

// Walks the ways to interleave the two parts, each in its own order, in which nothing is told to be wrong, and hands
// each to `found`, which tells whether to go on. It gives up when the parts allow too many ways to try.
class interleavings {
 public:
  interleavings(const step* before, const path& first_part, const path& other_part, const step* after,
                const run_signs& signs, seam_check breaks)
      : before_(before), first_(first_part), other_(other_part), after_(after), signs_(signs), breaks_(breaks) {}

  // False where it gave up.
  bool walk(const std::function<bool(const path&)>& found) {
    found_ = &found;
    chain_.reserve(first_.size() + other_.size());
    extend(0, 0);
    return visits_ <= max_visits;
  }

 private:
  static constexpr std::size_t max_visits = 4096;

  void extend(std::size_t from_first, std::size_t from_other) {
    if (stopped_ || ++visits_ > max_visits) return;
    if (from_first == first_.size() && from_other == other_.size()) {
      if (holds_together(before_, chain_, after_, signs_, breaks_)) stopped_ = !(*found_)(chain_);
      return;
    }
    const auto take = [&](const step& next, std::size_t to_first, std::size_t to_other) {
      const step* previous = chain_.empty() ? before_ : &chain_.back();
      const step* const was_open = open_block_after_;
      if (open_block_after_ != nullptr && !extends_block(*previous, next, signs_)) {
        if (!block_closed_by(*open_block_after_, *previous, next, signs_)) return;
        open_block_after_ = nullptr;
      }
      if (previous != nullptr && breaks_(*previous, next, signs_)) {
        if (!may_open_a_block_after(*previous, next, signs_) || !share_follows_a_told_seam(before_, chain_, signs_)) {
          open_block_after_ = was_open;
          return;
        }
        open_block_after_ = previous;
      }
      chain_.push_back(next);
      extend(to_first, to_other);
      chain_.pop_back();
      open_block_after_ = was_open;
    };
    if (from_first < first_.size()) take(first_[from_first], from_first + 1, from_other);
    if (from_other < other_.size()) take(other_[from_other], from_first, from_other + 1);
  }

  const step* before_;
  const path& first_;
  const path& other_;
  const step* after_;
  const run_signs& signs_;
  seam_check breaks_;
  const std::function<bool(const path&)>* found_ = nullptr;
  path chain_;
  // The neighbour that the chain's last block does not go on from, until a datagram of its sequence closes the block.
  const step* open_block_after_ = nullptr;
  bool stopped_ = false;
  std::size_t visits_ = 0;
};

// Of all the ways to interleave the two parts, the one in which nothing is told to be wrong, where there is only one:
// no step needs to be told then, for every other way is. `open` tells whether more than one way holds.
std::optional<path> only_interleaving(const step* before, const path& first_part, const path& other_part,
                                      const step* after, const run_signs& signs, seam_check breaks, bool& open) {
  std::optional<path> found;
  int ways = 0;
  const bool walked = interleavings(before, first_part, other_part, after, signs, breaks).walk([&](const path& way) {
    if (++ways == 1) found = way;
    return ways < 2;
  });
  open = ways > 1;
  if (ways != 1 || !walked) return std::nullopt;
  return found;
}

// Whether the way keeps a seam that a counter tells, past an element that may lie between the two and that nothing
// places against the later, as filler without their PIDs: the counter may have come round, and that element's place
// would be a guess. That is the earlier's own next, or where one member had both, the other's right after them.
bool guesses_past_a_seam(const step* before, const path& way, const run_signs& signs) {
  if (!signs.fits_between) return false;
  const path chain = chain_of(before, way, nullptr);
  const auto untold = [](const auto& tells, const step& a, const step& b) {
    return !tells || (!tells(a, b) && !tells(b, a));
  };
  for (std::size_t at = 0; at + 1 < chain.size(); ++at) {
    const step& earlier = chain[at];
    const step& later = chain[at + 1];
    if (earlier.matched || later.matched || !told_to_follow(earlier, later, signs.continues, signs.precedes)) continue;
    const bool within = earlier.from_first == later.from_first;  // Its member lost what lay between them.
    const auto next = std::find_if(chain.begin() + static_cast<std::ptrdiff_t>(at) + 2, chain.end(),
                                   [&](const step& each) { return belongs_to(each, earlier.from_first != within); });
    if (next == chain.end() || next->matched ||
        (within ? next - chain.begin() > std::ptrdiff_t(at) + 2 || signs.continues(earlier, *next) == true
                : signs.continues(earlier, *next).has_value()))
      continue;
    if (untold(signs.continues, *next, later) && untold(signs.precedes, *next, later) &&
        untold(signs.came_before, *next, later) && signs.fits_between(earlier, *next, later))
      return true;
  }
  return false;
}

// Whether the way joins the two sequences' elements anywhere at a seam that is told to follow right after.
bool joins_at_a_told_seam(const path& way, const run_signs& signs) {
  return std::ranges::adjacent_find(way, [&](const step& a, const step& b) {
           return !in_one_sequence(a, b) && told_to_follow(a, b, signs.continues, signs.precedes);
         }) != way.end();
}

// As `only_interleaving`, with the seams that `breaks` tells wrong, where it is the only way also with those that
// `past_shared_losses` tells, or joins the sequences at a told seam: not where it is the only one only for a seam
// across a loss that both members show and nothing tells for it, as the way that keeps that seam is then as likely.
std::optional<path> only_interleaving_past_shared_losses(const step* before, const path& first_part,
                                                         const path& other_part, const step* after,
                                                         const run_signs& signs, seam_check breaks,
                                                         seam_check past_shared_losses, bool& open) {
  std::optional<path> found = only_interleaving(before, first_part, other_part, after, signs, breaks, open);
  if (!found || !signs.lost_between || joins_at_a_told_seam(*found, signs)) return found;
  only_interleaving(before, first_part, other_part, after, signs, past_shared_losses, open);
  return open ? std::nullopt : found;
}

// The only way to interleave the parts that nothing tells wrong, the times of arrival counted. Where they tell against
// every way, as where a thread that was kept waiting handed over datagrams of some milliseconds at once, only the
// counts and the counters do.
std::optional<path> only_interleaving_told(const step* before, const path& first_part, const path& other_part,
                                           const step* after, const run_signs& signs) {
  bool open = false;
  if (signs.came_before) {
    auto found = only_interleaving_past_shared_losses(before, first_part, other_part, after, signs, breaks_by_time_at,
                                                      breaks_by_time_past_shared_loss_at, open);
    if (found || open) return found;
  }
  return only_interleaving_past_shared_losses(before, first_part, other_part, after, signs, breaks_at,
                                              breaks_past_shared_loss_at, open);
}

// The number of neighbours in the chain that are told to follow one another. Not where the weaker signs put the later
// first: the counter that ties them came round.
std::size_t told_seams(const step* before, const path& steps, const step* after, const run_signs& signs) {
  const path chain = chain_of(before, steps, after);
  std::size_t told = 0;
  for (std::size_t at = 1; at < chain.size(); ++at)
    told += told_to_follow(chain[at - 1], chain[at], signs.continues, signs.precedes) ? 1 : 0;
  return told;
}

// Of the ways to interleave the parts that nothing tells wrong, the one with more told seams than any other, where
// it has more than `more_than`. A step told only by the seam that it makes is one seam against the rest of the run:
// where the other part's end goes on into this one's start only by a counter that came round after exactly sixteen
// packets, the true order has more seams that the counters tell.
std::optional<path> most_told_interleaving(const step* before, const path& first_part, const path& other_part,
                                           const step* after, const run_signs& signs, std::size_t more_than) {
  std::optional<path> best;
  std::size_t best_told = 0;
  bool unique = false;
  const bool walked = interleavings(before, first_part, other_part, after, signs, breaks_at).walk([&](const path& way) {
    const std::size_t told = told_seams(before, way, after, signs);
    if (best && told == best_told) unique = false;
    if (!best || told > best_told) {
      best = way;
      best_told = told;
      unique = true;
    }
    return true;
  });
  if (!walked || !unique || best_told <= more_than) return std::nullopt;
  return best;
}

// Where the rest of a run cannot be told, what is told to come first still goes first, whichever sequence holds it:
// a datagram that its member received right after the last one that both hold is not lost for a later one that the
// other member alone has. Only what follows is left to the side that is kept.
void keep_told_start(std::span<step> run, const step* before, const step* after, const path& first_part,
                     const path& other_part, told_start& start, const run_signs& signs, bool keep_first) {
  if (start.steps.empty()) return;
  path kept = start.steps;
  const path& kept_part = keep_first ? first_part : other_part;
  const std::size_t kept_from = keep_first ? start.from_first : start.from_other;
  kept.insert(kept.end(), kept_part.begin() + static_cast<std::ptrdiff_t>(kept_from), kept_part.end());
  if (!holds_together(before, kept, after, signs)) return;
  path rest;
  rest.reserve(run.size() - start.steps.size());
  std::size_t first_taken = 0;
  std::size_t other_taken = 0;
  for (const step& each : run) {
    std::size_t& taken = each.from_first ? first_taken : other_taken;
    const std::size_t told = each.from_first ? start.from_first : start.from_other;
    if (taken++ < told) continue;
    rest.push_back(each);
  }
  for (step& each : start.steps) each.ambiguous = false;
  const auto end_of_start = std::ranges::copy(start.steps, run.begin()).out;
  std::ranges::copy(rest, end_of_start);
}

// Whether each neighbour of the part is told to follow right after the one before it: nothing of the other part
// goes between them.
bool unbroken(const path& part, const pair_aligner::continuity& continues) {
  return std::ranges::adjacent_find(part, [&](const step& a, const step& b) { return continues(a, b) != true; }) ==
         part.end();
}

// One unbroken part, then the other, where the ends of the run tell it though nothing tells their seam: the first is
// told to come right after what lies before the run and the other is not, and the other's last is told to go on into
// what lies after it and the first's is not. Both members lost what lay between, as where one came back in the middle
// of a loss of the other. Where what lies before tells of neither, as where both lost what came right after it, the
// first's start told to lie before the other's does as well: neither part can go inside the other.
std::optional<path> pinned_by_the_ends(const step* before, const path& first_part, const path& other_part,
                                       const step* after, const run_signs& signs) {
  if (after == nullptr) return std::nullopt;
  const auto opens_with = [&](const step& one) -> std::optional<bool> {
    if (before != nullptr) return signs.continues(*before, one);
    if (signs.opens) return signs.opens(one);
    return std::nullopt;
  };
  for (const bool first_opens : {true, false}) {
    const path& opening = first_opens ? first_part : other_part;
    const path& closing = first_opens ? other_part : first_part;
    const std::optional<bool> opening_opens = opens_with(opening.front());
    const std::optional<bool> closing_opens = opens_with(closing.front());
    const bool told_by_the_start = opening_opens == true && closing_opens == false;
    const bool told_by_the_fronts = !opening_opens && !closing_opens && signs.precedes &&
                                    signs.precedes(opening.front(), closing.front()) == true &&
                                    signs.precedes(closing.front(), opening.front()) == false;
    if (!told_by_the_start && !told_by_the_fronts) continue;
    if (signs.continues(closing.back(), *after) != true || signs.continues(opening.back(), *after) != false) continue;
    if (!unbroken(opening, signs.continues) || !unbroken(closing, signs.continues)) continue;
    if (signs.precedes && signs.precedes(opening.back(), closing.front()) == false) continue;
    path ordered = opening;
    ordered.insert(ordered.end(), closing.begin(), closing.end());
    return ordered;
  }
  return std::nullopt;
}

// The told seams between the two sequences that a chain does not keep: where the later does not come right after the
// earlier. Those that `precedes` tells as well, as the datagrams counted from one that both hold do, weigh more than
// those that a counter alone tells, which may have come round by chance: of two orders that undo as many, the one that
// undoes fewer of them is the likelier.
struct undone_seams {
  std::size_t all = 0;
  std::size_t also_preceding = 0;

  bool fewer_than(const undone_seams& other) const {
    return all < other.all || (all == other.all && also_preceding < other.also_preceding);
  }
  bool operator==(const undone_seams&) const = default;
};

undone_seams told_seams_undone(const step* before, std::span<const step> run, const step* after,
                               const run_signs& signs) {
  const path chain = chain_of(before, run, after);
  undone_seams undone;
  for (std::size_t earlier = 0; earlier < chain.size(); ++earlier) {
    for (std::size_t later = 0; later < chain.size(); ++later) {
      if (later == earlier + 1 || later == earlier || in_one_sequence(chain[earlier], chain[later])) continue;
      if (!told_to_follow(chain[earlier], chain[later], signs.continues, signs.precedes)) continue;
      ++undone.all;
      if (signs.precedes && signs.precedes(chain[earlier], chain[later]) == true) ++undone.also_preceding;
    }
  }
  return undone;
}

// Of the ways to interleave the run's two parts that nothing tells wrong, the one that undoes fewer told seams than any
// other.
std::optional<path> least_undone_interleaving(const step* before, const path& run, const step* after,
                                              const run_signs& signs) {
  path first_part;
  path other_part;
  for (const step& each : run) (each.from_first ? first_part : other_part).push_back(each);
  std::optional<path> best;
  undone_seams best_undone;
  bool unique = false;
  const bool walked = interleavings(before, first_part, other_part, after, signs, breaks_at).walk([&](const path& way) {
    const undone_seams undone = told_seams_undone(before, way, after, signs);
    if (best && undone == best_undone) unique = false;
    if (!best || undone.fewer_than(best_undone)) {
      best = way;
      best_undone = undone;
      unique = true;
    }
    return true;
  });
  if (!walked || !unique) return std::nullopt;
  for (step& each : *best) each.ambiguous = false;
  return best;
}

// A run in which each sequence holds elements that the other lacks, and no match, as where each lost some of a few
// neighbours. Each sequence's part is in order; the two are merged where the elements tell how, or where every other
// way is told to be wrong, and nothing in the run, nor at its ends, is told to be wrong, or where behind what is told
// to come first the rest of the parts go one after the other, or where the ends of the run place one part before the
// other. Otherwise only what is told to come first is put in order. True where the order taken is the one whose steps
// are told, one of them by a seam alone. `parts_by_their_seam` tells where the order taken is one part after the
// other, which the one seam between them alone tells.
bool order_run_by(std::span<step> run, const step* before, const step* after, const run_signs& signs, bool keep_first,
                  bool* parts_by_their_seam = nullptr) {
  if (std::ranges::any_of(run, &step::matched)) return false;
  path first_part;
  path other_part;
  for (const step& each : run) (each.from_first ? first_part : other_part).push_back(each);
  if (first_part.empty() || other_part.empty()) return false;
  for (const step& each : first_part) {
    if (std::ranges::find(other_part, each.value, &step::value) != other_part.end()) return false;
  }

  const auto put_in_order = [&](path& ordered) {
    for (step& each : ordered) each.ambiguous = false;
    std::ranges::copy(ordered, run.begin());
    return false;
  };
  // Where each part's start is told to follow right after some datagram of the other part, one of the two counters
  // came round by chance, and nothing tells which: a step or a seam told by either would be a guess. What `previous`
  // does or does not go on into still tells.
  const auto starts_after_some = [&](const path& part, const path& into) {
    return std::ranges::any_of(
        into, [&](const step& each) { return told_to_follow(each, part.front(), signs.continues, signs.precedes); });
  };
  const bool told_both_ways = starts_after_some(other_part, first_part) && starts_after_some(first_part, other_part);
  std::optional<path> ordered;
  if (!told_both_ways) ordered = one_part_after_the_other(first_part, other_part, signs);
  if (ordered && holds_together(before, *ordered, after, signs)) {
    const std::size_t later_from = ordered->front().from_first ? first_part.size() : other_part.size();
    if (seam_against_the_one_before(before, *ordered, later_from, signs)) return false;
    if (parts_by_their_seam != nullptr) *parts_by_their_seam = true;
    return put_in_order(*ordered);
  }
  // The parts interleaved, each step told.
  told_start start = interleave_while_told(before, first_part, other_part, signs, !told_both_ways);
  const bool whole = start.from_first == first_part.size() && start.from_other == other_part.size();
  const bool opening_in_doubt = start_fills_a_gap_of_the_other(before, start, first_part, other_part, signs.continues);
  if (whole && holds_together(before, start.steps, after, signs)) {
    if (opening_in_doubt) return false;
    if (start.by_seam_alone) {
      if (std::optional<path> more_told = most_told_interleaving(before, first_part, other_part, after, signs,
                                                                 told_seams(before, start.steps, after, signs))) {
        // Ahead only at the run's ends, undoing as many: either may rest on a counter that came round; one share stays.
        const auto weight = [&](const path& way) {
          return std::pair(told_seams(nullptr, way, nullptr, signs), told_seams_undone(before, way, after, signs));
        };
        if (weight(*more_told) == weight(start.steps)) return false;
        return put_in_order(*more_told);
      }
      // Past a gap of its own copy that the other's element could fill as well, the seam is a guess: one share stays.
      if (seam_passes_own_gap(chain_of(before, start.steps, nullptr), signs.continues, signs.precedes,
                              signs.leaves_no_room))
        return false;
    }
    put_in_order(start.steps);
    return start.by_seam_alone;
  }
  ordered = only_interleaving_told(before, first_part, other_part, after, signs);
  const bool guesses_past_one = ordered && guesses_past_a_seam(before, *ordered, signs);
  std::optional<std::size_t> guessed_seam;
  if (ordered && !guesses_past_one)
    guessed_seam = seam_turns_over_shared_loss(chain_of(before, *ordered, after), signs.continues, signs.precedes,
                                               signs.came_before, signs.lost_between, signs.leaves_no_room);
  if (ordered && !guesses_past_one && !guessed_seam) {
    // Not where it keeps a counter's seam that may as well be turned over a loss of both members, nor where
    // it opens against what the datagram before the run goes on into, nor where it puts one after what the weaker
    // signs tell to lie after it: one share stays then.
    if (!start.steps.empty() && ordered->front().from_first != start.steps.front().from_first &&
        goes_on_into_one_only(before, start.steps.front(), ordered->front(), signs.continues, signs.fits_between))
      return false;
    if (puts_one_after_what_it_precedes(*ordered, signs.precedes)) return false;
    return put_in_order(*ordered);
  }
  // Where one part could go into a gap of the other, the steps take what they tell, and the rest of the parts may
  // then go one after the other at a seam of their own.
  if (opening_in_doubt) start = told_start{};
  if (!start.steps.empty() && !whole) {
    const path first_rest(first_part.begin() + static_cast<std::ptrdiff_t>(start.from_first), first_part.end());
    const path other_rest(other_part.begin() + static_cast<std::ptrdiff_t>(start.from_other), other_part.end());
    if (const std::optional<path> rest = one_part_after_the_other(first_rest, other_rest, signs)) {
      path whole_run = start.steps;
      whole_run.insert(whole_run.end(), rest->begin(), rest->end());
      if (holds_together(before, whole_run, after, signs)) return put_in_order(whole_run);
    }
  }
  if (std::optional<path> pinned = pinned_by_the_ends(before, first_part, other_part, after, signs)) {
    // The ends tell only where nothing tells the seams inside the run. Where the order that they tell puts a datagram
    // of the other part between two that the counts from a datagram that both hold tie together as well, as where
    // each member lost datagrams that carry none of the PIDs of those around them, the one way that undoes fewer told
    // seams than any other is the likelier.
    const undone_seams pinned_undone = told_seams_undone(before, *pinned, after, signs);
    if (pinned_undone.also_preceding > 0) {
      std::optional<path> fewest = least_undone_interleaving(before, path(run.begin(), run.end()), after, signs);
      if (fewest && told_seams_undone(before, *fewest, after, signs).fewer_than(pinned_undone))
        return put_in_order(*fewest);
    }
    return put_in_order(*pinned);
  }
  if (guessed_seam) {
    // What the one way holds before the datagram that the guessed seam places stays, and so does the share that holds
    // the datagrams on either side of that one as its own neighbours: only that one is left out.
    const std::size_t guessed = *guessed_seam - (before != nullptr ? 1 : 0);
    start = told_up_to(*ordered, guessed, std::move(start));
    if (guessed + 1 < ordered->size()) keep_first = (*ordered)[guessed + 1].from_first;
    for (step& each : run) each.run_keeps_first = keep_first;
  }
  keep_told_start(run, before, after, first_part, other_part, start, signs, keep_first);
  return false;
}

// A run is first ordered with every seam that does not go on taken as a break. Where the order found undoes a told
// seam, as where a counter came round to put a datagram before one that it follows, the run is ordered again with
// blocks that are told to go right before the next of the other sequence, or that run into what both hold after the
// run, allowed after such a seam, and that order is taken where it is whole and undoes fewer.
void order_run(std::span<step> run, const step* before, const step* after, const run_signs& signs, bool keep_first) {
  const path original(run.begin(), run.end());
  const bool first_by_seam_alone = order_run_by(run, before, after, signs, keep_first);
  const auto whole = [](std::span<const step> steps) { return std::ranges::none_of(steps, &step::ambiguous); };
  if (signs.blocks_close_breaks || !whole(run)) return;
  const undone_seams undone = told_seams_undone(before, run, after, signs);
  if (undone.all == 0) return;
  path again = original;
  run_signs with_blocks = signs;
  with_blocks.blocks_close_breaks = true;
  with_blocks.opening_share_may_take_a_block = first_by_seam_alone;
  bool parts_by_their_seam = false;
  const bool by_seam_alone = order_run_by(again, before, after, with_blocks, keep_first, &parts_by_their_seam);
  // A step told only by a seam may follow a counter that came round: the one way that undoes fewer told seams still
  // than any other is taken over it. So may the one seam that puts one part after the other, as where a member's
  // counter came round over its own loss, so that nothing shows the gap that the other part fills, and its part's last
  // goes on by chance into the other's first.
  if (!whole(again) ||
      ((by_seam_alone || parts_by_their_seam) && !told_seams_undone(before, again, after, signs).fewer_than(undone))) {
    if (std::optional<path> fewest = least_undone_interleaving(before, original, after, with_blocks)) again = *fewest;
  }
  if (whole(again) && told_seams_undone(before, again, after, signs).fewer_than(undone))
    std::ranges::copy(again, run.begin());
}

}  // namespace

void order_ambiguous_runs(path& steps, const run_signs& signs) {
  for_each_ambiguous_run(steps, [&](std::span<step> run, const step* before, const step* after) {
    order_run(run, before, after, signs, run.front().run_keeps_first);
  });
}

}  // namespace ulvo
