// Puts packets back in sequence order. It waits at a gap only while no more packets have queued behind it
// than usually overtake one another on this path; it has no time limit and asks for nothing.
// One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/buffer/buffer_ptr.h"
#include "foundation/time/clock.h"
#include "recovery/order/indexed_queue.h"
#include "recovery/order/reorder_depth.h"
#include "recovery/order/reorder_filter_helper.h"
#include "recovery/statistics.h"

namespace ulvo {

struct reorder_settings {
  uint32_t packet_rate = 0;  // the most packets a second; with the latency it bounds the depth
  uint32_t latency_ms = 0;
  bool progressive = false;                       // picks the native helper's numbering
  std::shared_ptr<reorder_filter_helper> helper;  // the native one when empty
  std::string name;                               // for the log
  uint32_t initial_depth = 10;                    // until the path has been measured
  // When set, the packets behind a gap wait for it at most this long, judged as each packet arrives. For what is never
  // sent again, such as DTLS records: no later packet fills their gap, and once the flow falls quiet, those behind it
  // would wait for as many packets as the depth.
  std::optional<int64_t> longest_hold_ms;
};

class reorder_filter {
 public:
  explicit reorder_filter(const reorder_settings& settings);
  ~reorder_filter();

  // False for a packet of a kind that this filter does not order. The packet holds a whole header.
  bool put(const buffer_ptr& packet, int64_t arrival_ms = now_ms());
  enum class arrival { refused, held, passed };
  // As put, but with `may_pass` a packet that a get would give straight back, as nothing is held, is not held:
  // it passes, and the filter is left as though it had been put and got.
  arrival put_or_pass(const buffer_ptr& packet, int64_t arrival_ms, bool may_pass);
  // False, with `packet` untouched, when none is due.
  bool get(buffer_ptr& packet);

  // Continues from a known sequence number, not from whichever packet comes first.
  void set_expected(uint32_t sequence);
  // The newest sequence number put (not the one after it); nothing before the first.
  std::optional<uint32_t> expected_sequence() const;
  // From now on gaps are never waited for.
  void set_pass_through() { pass_through_ = true; }
  // The ring keeps its size.
  void set_limit(uint32_t packet_rate, uint32_t latency_ms) { depth_.set_limit(packet_rate, latency_ms); }
  // Drops the held packets and what was measured.
  void reset();

  const reorder_statistics& get_stats() const { return statistics_; }
  // Also takes the next packet as the first.
  void reset_statistics();
  void reset_peak() { statistics_.peak_gap = 0; }

  const sequencer_interface& numbering() const { return helper_->numbering(); }

 private:
  void update_order_stats(uint32_t sequence, int64_t arrival_ms);
  // A copy of a packet that is held or has left; a replay of one tells nothing of how the path reorders.
  bool is_copy(uint32_t sequence) const;
  void note_left(uint32_t sequence, bool arrived);
  void store(uint32_t sequence, const buffer_ptr& packet);
  bool passes(uint32_t sequence);
  void take_first(uint32_t sequence);
  bool advance_to(uint32_t sequence);
  bool has_held_too_long() const;

  std::shared_ptr<reorder_filter_helper> helper_;
  reorder_depth depth_;
  indexed_queue<buffer_ptr> queue_;
  // For the numbers a ring behind `expected_`, whether the packet left, or was given up and has not come since.
  std::vector<bool> left_;
  std::optional<uint32_t> put_next_;  // what would continue the newest packet; nothing before the first put
  std::optional<uint32_t> expected_;  // what get wants next; nothing before the first get
  uint32_t newest_ = 0;
  bool pass_through_ = false;
  std::optional<int64_t> longest_hold_ms_;
  std::optional<int64_t> held_since_ms_;  // the arrival after which get first waited at the gap before `expected_`
  int64_t latest_arrival_ms_ = 0;
  reorder_statistics statistics_;
};

}  // namespace ulvo
