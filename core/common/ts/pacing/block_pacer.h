// The pacing side of a pcr_smoother that has a handler: it hands each buffer out when it is due.
// Used on the pacing thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "ts/pacing/block_former.h"
#include "ts/pacing/smoothed_handler.h"

namespace ulvo {

class block_pacer {
 public:
  block_pacer(const pcr_smoother_settings& settings, const continuity_channel& channel, block_former& blocks,
              smoothed_handler* handler)
      : settings_(settings), channel_(channel), blocks_(blocks), handler_(handler) {}

  bool work();

  std::int64_t late_total() const { return total_; }

 private:
  struct progress {
    int sent = 0;
    bool due_soon = false;
  };

  bool waits_after_underflow();
  bool take_next_continuity();
  bool waits_for_sync() const;
  bool form_block(bool new_current);
  void report_partial_data();
  void give_up_block();

  progress pace();
  void send_due(std::int64_t due_pcr, std::int64_t wait);
  int flush(std::int64_t due_pcr, std::int64_t wait);
  void hand_out(bool late, std::int64_t due_pcr);
  bool overfull() const;
  void log_flush(std::string_view event, std::int64_t wait) const;

  const pcr_smoother_settings& settings_;
  const continuity_channel& channel_;
  block_former& blocks_;
  smoothed_handler* const handler_;

  bool partial_reported_ = false;
  bool flushing_ = false;
  std::optional<std::int64_t> underflow_time_ms_;
  std::atomic<std::int64_t> total_{0};
};

}  // namespace ulvo
