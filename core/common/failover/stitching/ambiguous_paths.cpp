#include "failover/stitching/ambiguous_paths.h"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

namespace ulvo {

using path = pair_aligner::path;
using step = pair_aligner::step;

void combine(path& ours, const path& other) {
  const auto agree = [](const step& a, const step& b) { return a.value == b.value && !a.ambiguous && !b.ambiguous; };
  const std::size_t begin = static_cast<std::size_t>(std::ranges::mismatch(ours, other, agree).in1 - ours.begin());
  std::size_t end = std::min(ours.size(), other.size());
  if (begin == end) {
    ours = other;
    return;
  }
  if (!ours[begin].ambiguous && !other[begin].ambiguous) {
    while (end > begin + 1 && ours[end - 1].value == other[end - 1].value) --end;
  }
  for (std::size_t i = begin; i < end; ++i) ours[i].ambiguous = !agree(ours[i], other[i]);
}

namespace {

// Whether the first sequence has more ambiguous steps among these than the second; nothing where both have as many.
std::optional<bool> more_from_first(std::span<const step> steps) {
  const auto ambiguous_from = [&](bool first) {
    return std::ranges::count_if(steps, [&](const step& each) { return each.ambiguous && each.from_first == first; });
  };
  const auto first = ambiguous_from(true);
  const auto second = ambiguous_from(false);
  if (first == second) return std::nullopt;
  return first > second;
}

}  // namespace

void choose_kept_shares(path& steps) {
  const bool in_the_whole = more_from_first(steps).value_or(true);
  for_each_ambiguous_run(steps, [&](std::span<step> run, const step* /*before*/, const step* /*after*/) {
    const bool keep_first = more_from_first(run).value_or(in_the_whole);
    for (step& each : run) each.run_keeps_first = keep_first;
  });
}

namespace {

// The one gap of the chain that the signs put `dropped` in: between chain[gap] and chain[gap + 1].
std::optional<std::size_t> only_gap_for(const step& dropped, std::span<const step> chain, const loss_signs& signs) {
  const auto fits = [&](const step& earlier, const step& later) {
    return signs.counted_into_loss(earlier, dropped, later) && signs.continues(earlier, dropped) != false &&
           signs.continues(dropped, later) != false && signs.precedes(dropped, earlier) != true &&
           signs.precedes(later, dropped) != true && signs.precedes(earlier, dropped) != false &&
           signs.precedes(dropped, later) != false &&
           !(signs.came_before &&
             (signs.came_before(dropped, earlier) == true || signs.came_before(later, dropped) == true));
  };
  std::optional<std::size_t> found;
  for (std::size_t gap = 0; gap + 1 < chain.size(); ++gap) {
    if (!fits(chain[gap], chain[gap + 1])) continue;
    if (found) return std::nullopt;
    found = gap;
  }
  return found;
}

void place_in_run(std::span<step> run, const step* before, const step* after, const loss_signs& signs) {
  const bool keep_first = run.front().run_keeps_first;
  path chain;
  path dropped;
  if (before != nullptr) chain.push_back(*before);
  for (const step& each : run) (each.from_first == keep_first ? chain : dropped).push_back(each);
  if (after != nullptr) chain.push_back(*after);
  if (dropped.empty() || chain.size() < 2) return;
  std::vector<std::optional<std::size_t>> gaps;
  std::optional<std::size_t> last_gap;
  for (const step& each : dropped) {
    gaps.push_back(only_gap_for(each, chain, signs));
    // Where one stays out, all do, as before: the streaks' owners keep what follows where every streak lost
    // something, to be stitched again, and what one stitching took of a share leaves its neighbours out of that.
    if (!gaps.back()) return;
    // Two in one gap, or one before the gap of an earlier one of its own share: nothing tells how they go.
    if (last_gap && *gaps.back() <= *last_gap) return;
    last_gap = gaps.back();
  }
  path ordered;
  const std::size_t first_kept = before != nullptr ? 1 : 0;
  const std::size_t end_kept = chain.size() - (after != nullptr ? 1 : 0);
  for (std::size_t at = 0; at < chain.size(); ++at) {
    if (at >= first_kept && at < end_kept) ordered.push_back(chain[at]);
    for (std::size_t each = 0; each < dropped.size(); ++each) {
      if (gaps[each] != at) continue;
      ordered.push_back(dropped[each]);
      ordered.back().ambiguous = false;
    }
  }
  std::ranges::copy(ordered, run.begin());
}

}  // namespace

void place_counted_into_losses(path& steps, const loss_signs& signs) {
  for_each_ambiguous_run(steps, [&](std::span<step> run, const step* before, const step* after) {
    place_in_run(run, before, after, signs);
  });
}

void drop_ambiguous(path& steps) {
  std::erase_if(steps, [&](const step& each) { return each.ambiguous && each.from_first != each.run_keeps_first; });
}

}  // namespace ulvo
