/*
 * Turns the lateness of single packets into a depth: the worst lateness of each period goes into a
 * history, and at each period end the depth is read from that history and capped by a limit
 * derived from packet rate and latency.
 */
#include "recovery/order/reorder_depth.h"

#include <algorithm>

namespace ulvo {
namespace {

constexpr uint32_t periods_per_second = 1000 / reorder_depth::period_ms;
constexpr uint32_t history_seconds = 15;
// The worst periods are outliers that retransmission can deal with.
constexpr int ignored_percent = 2;
constexpr uint64_t max_limit = 32767;

}  // namespace

reorder_depth::reorder_depth(uint32_t packet_rate, uint32_t latency_ms, uint32_t initial_depth)
    : period_maxima_(std::clamp(packet_rate, 1U, periods_per_second) * history_seconds),
      initial_depth_(initial_depth),
      depth_(initial_depth) {
  set_limit(packet_rate, latency_ms);
}

bool reorder_depth::add_at_period_end(int32_t lateness, int64_t arrival_ms) {
  period_max_ = std::max(period_max_, lateness);
  if (!period_start_ms_) period_start_ms_ = arrival_ms;
  // The packet that closes a period still counts in it, as its lateness is already in the maximum.
  if (arrival_ms - *period_start_ms_ < period_ms) return false;

  period_maxima_.add(period_max_);
  period_start_ms_ = arrival_ms;
  period_max_ = 0;
  const uint32_t before = depth_;
  depth_ = std::min(static_cast<uint32_t>(period_maxima_.nth_percent(ignored_percent)), limit_);
  return depth_ != before;
}

// Reordering may use about half the latency, and never more than half a second.
void reorder_depth::set_limit(uint32_t packet_rate, uint32_t latency_ms) {
  const uint64_t rate = packet_rate;
  // At 1000 packets a second and 200 ms this is min(103, 500, 32767) = 103. A lower limit reaches
  // the depth only at the next period end.
  limit_ = static_cast<uint32_t>(std::min({rate * latency_ms / 2000 + 3, rate / 2, max_limit}));
}

void reorder_depth::reset() {
  period_maxima_.reset();
  period_max_ = first_period_lateness;
  period_start_ms_.reset();
  depth_ = initial_depth_;
}

}  // namespace ulvo
