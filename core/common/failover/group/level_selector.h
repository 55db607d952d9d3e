// Decides, pass by pass, which level of a group is its output. A level is held for as long as it delivers: there is
// no going back to a higher one. Used by the group's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "failover/merging/compound_stream.h"

namespace ulvo {

struct level_pass {
  std::int32_t priority = 0;
  level_output output;
};

class level_selector {
 public:
  explicit level_selector(failover_settings settings) : settings_(std::move(settings)) {}

  // There is at least one level. A locked one is selected whatever it delivers.
  level_pass& select(std::span<level_pass> levels, std::optional<std::int32_t> locked_priority);

  // The state of the group.
  const level_state& state() const { return state_; }

 private:
  static constexpr std::int32_t no_priority = -1;

  void hold(const level_pass& level);
  bool has_timed_out(std::size_t level_count);
  level_pass& reselect(std::span<level_pass> levels, level_pass* selected);
  void count_pass(bool got_packets);
  void log_level_state(std::string_view verb, const level_pass& level) const;

  const failover_settings settings_;
  std::int32_t selected_priority_ = no_priority;
  std::optional<std::int64_t> unhealthy_since_ms_;
  std::int64_t empty_passes_ = 0;
  level_state state_{.status = connection_state::connecting};
};

}  // namespace ulvo
