// Walks the outstanding requests once a millisecond, sends those that are due as far as the credit
// goes, and drops those that have become pointless.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "foundation/time/clock.h"
#include "recovery/arq/fec_arbiter.h"
#include "recovery/arq/recovery_state.h"
#include "recovery/arq/request_format.h"

namespace ulvo {

class request_sender {
 public:
  request_sender(recovery_state& state, request_format& format);

  // Sends a packet saved from an earlier failure, then says whether it is time for another pass.
  bool begin_pass(int64_t now) {
    // As it is for most calls, which come between two passes.
    if (!packet_ && last_pass_ && now - *last_pass_ < pass_period) return false;
    return begin_pass_if_due(now);
  }
  void run_pass(std::span<fec_block_status> fec_blocks, uint32_t stream_time, int64_t now);

  // The maximum latency, lowered to the least time that a request had left at the last pass.
  uint32_t latency_margin_ms() const { return latency_margin_ms_; }
  void reset_latency_margin() { latency_margin_ms_ = state_.latency.maximum_ms(); }
  void reset() { packet_.reset(); }
  void reset_statistics() { skipped_fec_ = skipped_late_ = 0; }

 private:
  struct pass {
    uint32_t stream_time;
    int64_t now;
    uint32_t interval_ms;
    fec_arbiter fec;
  };
  enum class action { keep, drop, request };

  static constexpr int64_t pass_period = ticks_90khz_per_ms;

  bool begin_pass_if_due(int64_t now);
  uint32_t adjusted_interval_ms() const;
  action examine(request_entry& entry, pass& current);
  bool is_too_late(int32_t time_left_ms) const;
  action consult_fec(const request_entry& entry, pass& current);
  bool request(request_entry& entry, int64_t now);
  bool send_recovery_request(int64_t now);
  void discard_packet(int64_t now);
  bool hand_over();

  recovery_state& state_;
  request_format& format_;
  buffer_ptr packet_;  // under construction, or saved after a failed send
  buffer_ptr spent_;   // the last packet sent or dropped, for reuse
  std::optional<int64_t> last_pass_;
  int32_t near_deadline_ms_;
  uint32_t latency_margin_ms_;
  uint64_t skipped_fec_ = 0;
  uint64_t skipped_late_ = 0;
};

}  // namespace ulvo
