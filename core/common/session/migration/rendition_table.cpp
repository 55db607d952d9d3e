/*
 * Keeps the renditions in a map sorted by bitrate and remembers the current one by its key.
 * Lookups take the mutex and return copies, so a result stays valid when the list is replaced, but
 * two calls in a row may see different lists.
 */
#include "session/migration/rendition_table.h"

#include <limits>
#include <utility>

namespace ulvo {

void rendition_table::assign(const std::vector<rendition>& renditions, std::int32_t start_index) {
  const std::lock_guard lock(mutex_);
  by_bitrate_.clear();
  for (std::int32_t index = 0; const auto& [name, bitrate] : renditions) {
    // The index advances for a replaced duplicate too. Bitrates 3, 1 and 3 leave two entries, with
    // index 1 for bitrate 1 and index 2 for bitrate 3.
    by_bitrate_[bitrate] = {.name = name, .bitrate = bitrate, .index = index++};
  }
  has_several_ = by_bitrate_.size() > 1;

  if (start_index >= 0 && std::cmp_less(start_index, renditions.size())) {
    current_bitrate_ = renditions[static_cast<std::size_t>(start_index)].bitrate;
  } else if (!by_bitrate_.empty()) {
    current_bitrate_ = by_bitrate_.rbegin()->first;
  }
}

std::optional<listed_rendition> rendition_table::current() const {
  const std::lock_guard lock(mutex_);
  if (by_bitrate_.empty()) return std::nullopt;
  return by_bitrate_.at(current_bitrate_);
}

std::optional<listed_rendition> rendition_table::highest() const {
  return best_for(std::numeric_limits<std::uint64_t>::max());
}

std::optional<listed_rendition> rendition_table::best_for(std::uint64_t bitrate) const {
  const std::lock_guard lock(mutex_);
  if (by_bitrate_.empty()) return std::nullopt;
  // With bitrates 1, 2 and 4, asking for 3 finds 4 and steps back to 2; asking for 0 finds the
  // first entry, which has none before it.
  const auto above = by_bitrate_.upper_bound(bitrate);
  return above == by_bitrate_.begin() ? above->second : std::prev(above)->second;
}

std::optional<listed_rendition> rendition_table::with_bitrate(std::uint64_t bitrate) const {
  const std::lock_guard lock(mutex_);
  const auto found = by_bitrate_.find(bitrate);
  if (found == by_bitrate_.end()) return std::nullopt;
  return found->second;
}

std::optional<listed_rendition> rendition_table::with_index(std::int32_t index) const {
  const std::lock_guard lock(mutex_);
  for (const auto& [bitrate, entry] : by_bitrate_) {
    if (entry.index == index) return entry;
  }
  return std::nullopt;
}

bool rendition_table::make_current(std::int32_t index) {
  const auto entry = with_index(index);
  if (!entry) return false;
  // Locked only now, because with_index takes the same mutex, which is not recursive.
  const std::lock_guard lock(mutex_);
  current_bitrate_ = entry->bitrate;
  return true;
}

void rendition_table::rename_current(const std::string& name) {
  const std::lock_guard lock(mutex_);
  if (!by_bitrate_.empty()) by_bitrate_.at(current_bitrate_).name = name;
}

}  // namespace ulvo
