/*
 * Each pass takes the locked level, or else the one selected before, and holds it while it is
 * locked or usable. A held level that fails gets a timeout before the levels are ranked afresh; a
 * missing one, or priority 0, gets none. The selected priority, the start of the failure and the
 * run of empty passes carry over between passes. The group's state is written by several steps in
 * turn, so a later step replaces what an earlier one set.
 */
#include "failover/group/level_selector.h"

#include <algorithm>
#include <tuple>

#include "foundation/code_layout.h"
#include "foundation/log/log.h"

namespace ulvo {
namespace {

constexpr std::int64_t only_level_timeout_ms = 1000;
constexpr std::int64_t level_timeout_ms = 200;

constexpr std::string_view selecting = "failover_group::run_streams_and_select_data_list - ";

// The greater is the better; the first element that differs decides.
auto merits(const level_pass& level) {
  // Priority counts only between levels equal in all the rest: a healthy level of priority 1 beats
  // an unhealthy one of priority 10.
  const level_output& output = level.output;
  return std::tuple(output.healthy, output.state.status == connection_state::connected, !output.packets.empty(),
                    level.priority);
}

bool select_data_list_callback(const level_pass& a, const level_pass& b) { return merits(a) < merits(b); }

ULVO_HOT level_pass* find_level(std::span<level_pass> levels, std::optional<std::int32_t> priority) {
  // An empty optional equals no priority, so without a lock nothing is found here.
  const auto found = std::ranges::find_if(levels, [&](const level_pass& level) { return level.priority == priority; });
  return found != levels.end() ? &*found : nullptr;
}

}  // namespace

ULVO_HOT level_pass& level_selector::select(std::span<level_pass> levels, std::optional<std::int32_t> locked_priority) {
  level_pass* locked = find_level(levels, locked_priority);
  level_pass* selected = locked != nullptr ? locked : find_level(levels, selected_priority_);
  if (selected == nullptr) {
    ULVO_LOG_INFO(log_module::failover) << selecting << "previously selected priority=" << selected_priority_
                                        << " not found, switching to next available. id=" << settings_.name;
  } else {
    ULVO_LOG_DEBUG(log_module::failover) << selecting << "selected priority=" << selected->priority
                                         << " list is healthy=" << selected->output.healthy
                                         << " packets=" << selected->output.packets.size()
                                         << " stream=" << settings_.name;
  }

  // Priority 0 is never held: it gives way as soon as another level delivers.
  const bool can_be_held = selected != nullptr && selected->priority > 0;
  if (locked != nullptr || (can_be_held && selected->output.is_usable())) {
    hold(*selected);
  } else if (!can_be_held || has_timed_out(levels.size())) {
    selected = &reselect(levels, selected);
  }
  // A locked level counts as delivering, so its silence does not turn the group offline here.
  count_pass(locked != nullptr || !selected->output.packets.empty());
  return *selected;
}

void level_selector::hold(const level_pass& level) {
  // Done for a locked level too, so once the lock is lifted the selection goes on from it.
  selected_priority_ = level.priority;
  unhealthy_since_ms_.reset();
  state_ = level.output.state;
}

ULVO_HOT bool level_selector::has_timed_out(std::size_t level_count) {
  const std::int64_t now = now_ms();
  // The first unusable pass starts the clock and later ones leave it running, until hold() or a
  // level with packets clears it.
  if (!unhealthy_since_ms_) unhealthy_since_ms_ = now;
  const std::int64_t buffered_timeout_ms = level_count > 1 ? level_timeout_ms : only_level_timeout_ms;
  const std::int64_t timeout_ms =
      settings_.mode == failover_mode::failover_only ? settings_.latency_ms : buffered_timeout_ms;
  // At a timeout of 200 ms, 200 ms still waits and 201 ms gives up.
  if (now - *unhealthy_since_ms_ <= timeout_ms) return false;

  ULVO_LOG_WARNING(log_module::failover) << selecting << "resetting selected priority stream=" << settings_.name;
  // Stays when reselect() keeps the old level; a newly chosen level's own state replaces it.
  state_ = {.status = connection_state::connecting, .error = data_error::timeout};
  return true;
}

level_pass& level_selector::reselect(std::span<level_pass> levels, level_pass* selected) {
  level_pass& best = *std::ranges::max_element(levels, select_data_list_callback);
  // With nothing usable the level in hand stays and its clock runs on; with none in hand, the best
  // is taken even so.
  if (selected != nullptr && !best.output.is_usable()) {
    log_level_state("keeping", *selected);
    return *selected;
  }
  log_level_state(selected == nullptr ? "picking" : "selecting", best);
  selected_priority_ = best.priority;
  state_ = best.output.state;
  if (!best.output.packets.empty()) unhealthy_since_ms_.reset();
  return best;
}

// An idle pass stands for a millisecond.
void level_selector::count_pass(bool got_packets) {
  empty_passes_ = got_packets ? 0 : empty_passes_ + 1;
  // With a latency of 1000, the 1001st empty pass in a row gets here; an error already set is
  // kept.
  if (empty_passes_ > settings_.latency_ms && state_.error == data_error::none) {
    state_ = {.status = connection_state::offline, .error = data_error::no_source};
  }
}

void level_selector::log_level_state(std::string_view verb, const level_pass& level) const {
  ULVO_LOG_INFO(log_module::failover) << selecting << verb << " priority=" << level.priority
                                      << " health=" << level.output.healthy << " stream=" << settings_.name
                                      << " status=" << connection_state_name(level.output.state.status)
                                      << " packets=" << level.output.packets.size();
}

}  // namespace ulvo
