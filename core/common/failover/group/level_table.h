// The levels of a group by priority, and which component lives in which. Changes are made on a copy, so that a pass
// works on its snapshot and waits for none of them. Any thread may call it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "failover/merging/compound_stream.h"
#include "sources/guarded.h"

namespace ulvo {

class level_table {
 public:
  using level_map = std::map<std::int32_t, std::shared_ptr<compound_stream>>;

  explicit level_table(failover_settings settings) : settings_(std::move(settings)) {}

  std::shared_ptr<const level_map> snapshot() const { return levels_.load(); }
  // Grows with every change of the levels, once the snapshot holds it: a reader that knows the count need not lock
  // to learn that its snapshot is still the latest.
  std::uint64_t changes() const { return changes_.load(std::memory_order_acquire); }
  // The priority of the level that holds the component.
  std::optional<std::int32_t> find_component(const std::string& component_id) const;

  // Makes the level when there is none.
  std::shared_ptr<compound_stream> get_compound_stream(std::int32_t priority);
  // A component lives in one level only, the last that it was added to.
  void add_component(std::shared_ptr<compound_stream_candidate> candidate, std::int32_t priority);
  // A level goes with its last component.
  void remove_component(const std::string& component_id);

 private:
  std::shared_ptr<compound_stream> find_or_add_level(std::int32_t priority);

  const failover_settings settings_;
  std::mutex change_lock_;
  guarded<std::shared_ptr<const level_map>> levels_{std::make_shared<const level_map>()};
  std::atomic<std::uint64_t> changes_ = 0;
};

}  // namespace ulvo
