// Carries out what adaptive_logic decides: it opens a second source for the wanted rendition, lets that run beside the
// current one until the two can be joined, and then makes it the session's source.
//
// It is idle until a server has sent a ladder. Its mutex is never held while a source or the handler is called.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "session/adaptive/adaptive_handler.h"
#include "session/adaptive/adaptive_logic.h"
#include "session/job_poster.h"
#include "session/pull_factory.h"
#include "session/source_slot.h"

namespace ulvo {

struct adaptive_info {
  std::set<std::uint32_t> ladder;
  std::uint32_t current_bitrate = 0;
};

// What the reader has to know to join the renditions.
struct switch_outlook {
  std::uint32_t current_bitrate = 0;
  std::optional<std::int64_t> next_first_pts;
  bool abandoned = false;  // Since the last look, a rendition was given up that had been announced.
};

// Also becomes the handler of each source that takes over.
class adaptive_switch_handler : public data_source_data_handler, public network_source_status_handler {
 public:
  // `pending` is what the new source has delivered so far.
  virtual void on_source_switched(const std::deque<delivery>& pending) = 0;
  virtual void on_switch_ended(std::uint32_t bitrate) = 0;
  virtual void on_switch_error(data_error error) = 0;
};

class adaptive_switch {
 public:
  adaptive_switch(adaptive_switch_handler& handler, source_slot& sources, const pull_factory& factory, job_poster post);
  ~adaptive_switch() { stop(std::nullopt); }

  // For the client thread.
  void start(const std::string& name, const std::vector<std::uint32_t>& ladder, std::uint32_t latency_ms,
             const adaptive_settings& settings);
  // For each packet and each tick of the current source.
  void on_delivery(const buffer_ptr& packet);
  // The current source has delivered its last packet.
  void on_last_packet();
  // Drops the second source. With a reason, its server is told.
  void stop(std::optional<data_error> reason);

  // For the reader.
  switch_outlook take_outlook();
  void on_switch_pts_reached();
  void set_max_gop(std::uint32_t gop_ms);

  // For any thread.
  bool is_active() const { return active_; }
  bool force_bitrate(std::uint32_t bitrate);
  std::optional<adaptive_info> info() const;
  void add_statistics(source_statistics& total) const;

 private:
  struct second_source {
    std::shared_ptr<adaptive_handler> handler;
    started_pull pull;
  };

  struct decision {
    adaptive_state state = adaptive_state::good;
    adaptive_plan plan;
    std::uint32_t current_bitrate = 0;
  };

  void post_update(adaptive_measurement measured = {});
  void update_adaptive(adaptive_measurement measured, std::uint32_t time_to_drop_ms);
  decision decide(adaptive_measurement measured, const sync_progress& progress);
  // Both are false when a source cannot be started, which ends the session.
  bool follow_current(const rendition_pull& current, const sync_progress& progress);
  bool follow_target(const adaptive_plan& plan);
  bool check_started(const started_pull& pull);
  void take_over();

  second_source second() const;
  second_source exchange_second(second_source next);

  adaptive_switch_handler& handler_;
  source_slot& sources_;
  const pull_factory& factory_;
  const job_poster post_;

  std::uint32_t latency_ms_ = 0;
  std::uint32_t next_check_tick_;
  adaptive_state reported_state_ = adaptive_state::syncing;  // So that the first rendition is reported too.
  std::atomic<bool> active_ = false;
  std::atomic<bool> abandoned_ = false;

  mutable std::mutex mutex_;
  std::optional<adaptive_logic> logic_;
  second_source second_;
};

}  // namespace ulvo
