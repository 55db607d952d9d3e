// The pacing side of a pcr_smoother without a handler: it gives each buffer, with its time, to a caller that asks.
// Used on that caller's thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "ts/pacing/block_former.h"
#include "ts/pacing/paced_buffer.h"

namespace ulvo {

class block_puller {
 public:
  block_puller(const pcr_smoother_settings& settings, const continuity_channel& channel, block_former& blocks)
      : settings_(settings), channel_(channel), blocks_(blocks) {}

  std::optional<paced_buffer> get(int lead_90khz);

  std::int64_t discarded_total() const { return total_; }

 private:
  bool take_recent_continuity();
  bool form_block();
  void end_block();

  const pcr_smoother_settings& settings_;
  const continuity_channel& channel_;
  block_former& blocks_;

  std::optional<std::int64_t> last_get_90khz_;
  bool partial_reported_ = false;
  std::atomic<std::int64_t> total_{0};
};

}  // namespace ulvo
