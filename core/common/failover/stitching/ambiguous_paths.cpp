#include "failover/stitching/ambiguous_paths.h"

#include <algorithm>
#include <optional>
#include <span>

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
  for_each_ambiguous_run(steps, [&](std::span<step> run) {
    const bool keep_first = more_from_first(run).value_or(in_the_whole);
    for (step& each : run) each.run_keeps_first = keep_first;
  });
}

void drop_ambiguous(path& steps) {
  std::erase_if(steps, [&](const step& each) { return each.ambiguous && each.from_first != each.run_keeps_first; });
}

}  // namespace ulvo
