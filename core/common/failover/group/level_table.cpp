/*
 * Writers take the lock, change a copy of the map and publish it whole, then raise the count of
 * changes. The copy is shallow: old and new maps share the same levels, so a candidate added or
 * removed shows through older snapshots as well.
 */
#include "failover/group/level_table.h"

#include <utility>

namespace ulvo {

std::optional<std::int32_t> level_table::find_component(const std::string& component_id) const {
  // Takes no lock, so methods that already hold change_lock_ can call it.
  const auto levels = snapshot();
  for (const auto& [priority, level] : *levels) {
    if (level->has_candidate(component_id)) return priority;
  }
  return std::nullopt;
}

std::shared_ptr<compound_stream> level_table::get_compound_stream(std::int32_t priority) {
  const std::lock_guard lock(change_lock_);
  return find_or_add_level(priority);
}

void level_table::add_component(std::shared_ptr<compound_stream_candidate> candidate, std::int32_t priority) {
  const std::lock_guard lock(change_lock_);
  const std::optional<std::int32_t> former = find_component(candidate->get_id());
  // Taken out before it is added, so the component is not in both levels at once.
  if (former && former != priority) snapshot()->at(*former)->remove_candidate(candidate->get_id());
  find_or_add_level(priority)->add_candidate(std::move(candidate));
}

void level_table::remove_component(const std::string& component_id) {
  const std::lock_guard lock(change_lock_);
  const std::optional<std::int32_t> priority = find_component(component_id);
  if (!priority) return;
  level_map levels = *snapshot();
  levels[*priority]->remove_candidate(component_id);
  if (levels[*priority]->candidate_count() == 0) levels.erase(*priority);
  levels_.store(std::make_shared<const level_map>(std::move(levels)));
  // Raised after the store: the other way round, a reader could pair the new count with the old
  // map.
  changes_.fetch_add(1, std::memory_order_release);
}

std::shared_ptr<compound_stream> level_table::find_or_add_level(std::int32_t priority) {
  level_map levels = *snapshot();
  // An existing level publishes nothing, and the count stays.
  if (levels.contains(priority)) return levels[priority];
  const auto level = std::make_shared<compound_stream>(settings_);
  levels[priority] = level;
  levels_.store(std::make_shared<const level_map>(std::move(levels)));
  changes_.fetch_add(1, std::memory_order_release);
  return level;
}

}  // namespace ulvo
