// Takes buffers out of one continuity after another and groups them into blocks that each end with a PCR.
// Used on the pacing thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>

#include "ts/pacing/pcr_block.h"
#include "ts/pacing/pcr_continuity.h"
#include "ts/pacing/pcr_smoother_settings.h"

namespace ulvo {

class block_former {
 public:
  struct rules {
    /// Opens the log records.
    std::string_view caller;
    bool check_bitrate = false;
    /// The continuity was taken just now, perhaps after a wait, so its clock is set to start it at once.
    bool new_current = false;
  };

  enum class outcome { block_ready, took_buffers, starved, continuity_ended };

  block_former(const pcr_smoother_settings& settings, continuity_channel& channel)
      : settings_(settings), channel_(channel) {}

  /// Null between continuities.
  pcr_continuity* current() const { return current_.get(); }
  /// Only between continuities. False when none waits.
  bool take_next_continuity() { return channel_.continuities.pop(current_); }
  /// Drops the current continuity with all its buffers. It must be closed.
  void discard_current();

  /// Only with a current continuity and no block ready.
  outcome form(const rules& how);

  /// The buffers of the block that is ready, or else those gathered for the next.
  const std::deque<queued_packet>& ready_block() const { return ready_block_; }
  bool ready() const { return ready_; }
  queued_packet pop();
  /// Drops what is left of ready_block.
  void clear_block();

  const pcr_block& block() const { return block_; }
  std::int64_t sent_since_start() const { return block_.packets - std::ssize(ready_block_); }
  /// PCR minus local time, fixed for the length of a block.
  std::int64_t clock_offset() const { return clock_offset_; }

 private:
  /// Whether the PCR ended a block.
  bool take_pcr(const queued_packet& packet, const rules& how);
  void end_block(std::int64_t pcr, std::int64_t pcr_offset, const rules& how);
  void form_tail(const rules& how);
  void begin_pacing();
  std::int64_t offset_starting_now(std::int64_t end_pcr) const;

  const pcr_smoother_settings& settings_;
  continuity_channel& channel_;

  std::unique_ptr<pcr_continuity> current_;
  std::deque<queued_packet> ready_block_;
  std::int64_t gathered_bytes_ = 0;
  bool ready_ = false;
  /// Whether block_ ends at a PCR of the current continuity.
  bool has_pcr_ = false;
  pcr_block block_;
  std::int64_t clock_offset_ = 0;
};

}  // namespace ulvo
