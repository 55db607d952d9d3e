// Follows the sequence numbers that arrive and enters a request for each one that is missing.
#pragma once

#include <cstdint>

#include "recovery/arq/null_stuffer.h"
#include "recovery/arq/recovery_state.h"

namespace ulvo {

class request_planner {
 public:
  // Of a live stream; a longer outage is asked for only in part. A file's are not capped.
  static constexpr uint32_t max_outstanding_requests = 8192;

  explicit request_planner(recovery_state& state) : state_(state) {}

  // Forgets what was put off. `sequence` is what the network should bring next.
  void restart(uint32_t sequence);
  // A packet as first sent: requests the gap in front of it.
  void on_fresh_packet(stamped_sequence packet, uint32_t stream_time, int64_t now) {
    if (packet.sequence != expected_ && !create_requests(packet, stream_time, now)) return;
    expected_ = state_.numbering->next(packet.sequence);
    last_stamp_ = packet.stamp;
  }
  // A packet that came another way, and that reveals no gap.
  void skip_past(uint32_t sequence) {
    if (state_.numbering->diff(sequence, expected_) >= 0) expected_ = state_.numbering->next(sequence);
  }
  // Requests everything up to the sender's last packet.
  void set_expected_last(uint32_t last);
  // Requests again what is still missing of `count` packets that FEC was expected to rebuild.
  void request_again(uint32_t first, uint32_t count);
  // Enters those requests of a progressive stream that were out of reach before.
  void enter_deferred();

  uint32_t expected() const { return expected_; }
  // Every packet up to this one has arrived or been given up on.
  uint32_t last_good_sequence() const;

 private:
  // One packet or message can reveal millions of missing packets of a progressive stream.
  struct deferred_run {
    uint32_t first = 0;
    int32_t count = 0;
    uint32_t stamp = 0;
  };

  bool create_requests(stamped_sequence packet, uint32_t stream_time, int64_t now);
  int32_t admit_live(int32_t lost, int64_t now);
  int32_t admit_progressive(int32_t lost, uint32_t stamp);
  uint32_t requests_per_step(int32_t lost, int32_t time_left_ms) const;
  void enter(deferred_run& run);
  bool has_room_for(uint32_t sequence) const;

  recovery_state& state_;
  uint32_t expected_ = 0;
  uint32_t last_stamp_ = 0;  // of the last packet that arrived in order
  deferred_run deferred_gap_;
  deferred_run deferred_tail_;
};

}  // namespace ulvo
