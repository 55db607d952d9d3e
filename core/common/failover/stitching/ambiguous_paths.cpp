#include "failover/stitching/ambiguous_paths.h"

#include <algorithm>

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

bool keeps_first(const path& steps) {
  const auto ambiguous_from = [&](bool first) {
    return std::ranges::count_if(steps, [&](const step& each) { return each.ambiguous && each.from_first == first; });
  };
  return ambiguous_from(true) >= ambiguous_from(false);
}

void drop_ambiguous(path& steps, bool keep_first) {
  std::erase_if(steps, [&](const step& each) { return each.ambiguous && each.from_first != keep_first; });
}

}  // namespace ulvo
