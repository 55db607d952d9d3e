// Decides from measurements which rendition of an adaptive stream should be received.
//
// It steps down at the first sign of trouble. It steps up only after several measurements in a row have shown room
// for it, and not back to a bitrate that it has just had to leave. Not thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "session/session_settings.h"

namespace ulvo {

// While syncing, a second source receives the wanted rendition beside the current one.
enum class adaptive_state { good = 0, syncing = 1 };

// The values are those on the wire.
enum class switch_mode : std::uint32_t { when_ready = 0, when_old_ends = 1 };

// How far the second source has come.
struct sync_progress {
  bool ready = false;   // It knows its first PTS.
  bool synced = false;  // It may take over.
  bool failed = false;
};

struct adaptive_measurement {
  bool down_time = false;     // See adaptive_logic::down_time.
  std::uint32_t bitrate = 0;  // As received; 0 when not measured.
};

struct rendition_pull {
  std::string name;
  std::uint64_t bitrate_cap = 0;  // 0 for none.
  bool is_top = false;
};

struct adaptive_plan {
  rendition_pull current;
  std::optional<rendition_pull> target;  // While syncing.
  switch_mode mode = switch_mode::when_old_ends;
};

class adaptive_logic {
 public:
  // The ladder must not be empty. Its lowest step is kept even when that is above the maximum bitrate.
  adaptive_logic(std::string name, const std::vector<std::uint32_t>& ladder, std::uint32_t latency_ms,
                 const adaptive_settings& settings);

  // Whether the source is in trouble: it has lost data, or its repairs are short of time.
  bool down_time(bool loss, std::uint32_t time_left_ms) const;
  adaptive_state update(const adaptive_measurement& measured, const sync_progress& sync = {});
  adaptive_plan get_stream_names() const;

  // Holds until the next call. A bitrate that is no step gives the choice back to the logic.
  void force_bitrate(std::uint32_t bitrate);
  void set_max_gop(std::uint32_t gop_ms);

  std::uint32_t current_bitrate() const { return current_; }
  const std::set<std::uint32_t>& get_ladder() const { return steps_; }

 private:
  void follow_sync(const sync_progress& sync);
  void follow_forced_step();
  void follow_measurement(const adaptive_measurement& measured);
  void begin_sync(switch_mode mode);
  void end_sync();

  // The highest step below the bitrate, or else the lowest step.
  std::uint32_t step_below(std::uint32_t bitrate) const;
  std::uint32_t step_down(std::uint32_t received_bitrate) const;
  std::uint32_t step_up(std::uint32_t received_bitrate) const;
  bool can_sustain(std::uint32_t step, std::uint32_t received_bitrate) const;
  void note_step_down();
  bool may_step_up();
  void forget_attempts();
  rendition_pull pull_of(std::uint32_t step) const;

  const std::string name_;
  const std::set<std::uint32_t> steps_;
  const std::uint32_t latency_ms_;
  const std::uint32_t down_threshold_ms_;
  std::uint32_t max_gop_ms_ = 2000;

  std::uint32_t current_;
  std::uint32_t best_;
  std::optional<std::uint32_t> forced_;

  adaptive_state state_ = adaptive_state::good;
  switch_mode switch_mode_ = switch_mode::when_old_ends;
  std::optional<std::int64_t> sync_start_ms_;

  std::uint32_t attempt_ = 0;
  std::int64_t next_attempt_ms_ = 0;
  std::int64_t backoff_ms_ = 10'000;
  std::int64_t last_down_ms_ = 0;
  std::optional<std::uint32_t> last_down_from_;
};

}  // namespace ulvo
