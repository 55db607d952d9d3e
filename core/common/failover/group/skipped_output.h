// What the output passed over where a datagram went out that does not go on from the one sent before it by its
// continuity counters: the first that a member delivered after a loss of its own, which no mark places. Another member
// may bring what lay between the two only afterwards, as one whose thread starved, and then no mark or time tells it
// from what follows the latest sent, for the member that sent that lost its own PCR with the rest. The counters do.
// Used on the group's thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "failover/packets/saved_buffer.h"
#include "failover/packets/stream_continuity.h"
#include "foundation/buffer/buffer_ptr.h"

namespace ulvo {

class skipped_output {
 public:
  // What was passed over is kept in mind while the output's packets reached the fastest member up to so long after
  // the one that passed over it.
  explicit skipped_output(std::int64_t kept_ms) : kept_ms_(kept_ms) {}

  // Whether the datagram, about to go out, may pass over what it does not go on from: the first that its member
  // delivered after a loss of its own, and without a mark, for any other tells its place otherwise.
  static bool may_pass_over(const saved_buffer& record) {
    return !record.is_placed() && record.arrival_order != 0 && record.last_after_loss == record.arrival_order;
  }
  // Of each datagram that goes out, with the one that went out before it, which may be empty. Where its bytes went out
  // before, as a late copy's that no check could tell from new bytes, it passes over nothing: what follows the one
  // before it goes on from there.
  // Inline where nothing was passed over and the datagram passes over nothing, as nearly always.
  void note_sent(const saved_buffer& record, const buffer_ptr& before, bool sent_before) {
    if (skipped_ || may_pass_over(record)) note_sent_slowly(record, before, sent_before);
  }
  // Whether the record lies in what the output passed over: on a PID whose counters the datagram after that place
  // broke, it goes on from the datagram before that place, or from one that went on from there, and not from what
  // went out last of that PID, and no PID that both carry says otherwise. And it reached the fastest member no later
  // than the datagram after that place did, as far as the spread of copies tells. Where its member's order places it
  // after that one, it is not.
  bool lies_within(const saved_buffer& record) const;
  // Of each record that drops, this rule's or another's: where it lies in what was passed over, what follows it there
  // goes on from it.
  void note_dropped(const saved_buffer& record);

 private:
  struct passed_over {
    // The datagram before it, or the latest that went on from that one and dropped.
    buffer_ptr went_on_from;
    // The PIDs whose counters the datagram after it broke, and the counter of the last packet of each that went out.
    pid_list broken;
    std::array<std::optional<std::uint8_t>, ts_packets_per_datagram> sent_counters{};
    // The datagram that went out after it: when it reached the fastest member, its member, and its order there.
    std::int64_t next_arrival_ms = 0;
    const std::string* next_source = nullptr;
    std::uint64_t next_order = 0;
  };

  void note_sent_slowly(const saved_buffer& record, const buffer_ptr& before, bool sent_before);

  const std::int64_t kept_ms_;
  std::optional<passed_over> skipped_;
};

}  // namespace ulvo
