/*
 * Counts packets per PID and, when a packet's timestamp falls in another period, publishes how far
 * each count has grown since the last time. Totals are not cleared; each counter remembers what
 * was already published. The running pair totals are kept apart from this counting.
 */
#include "sources/pid_stats.h"

#include <utility>

#include "foundation/log/log.h"
#include "ts/packet/ts_header.h"
#include "wire/packet_header.h"
#include "wire/rtp_header.h"

namespace ulvo {
namespace {

constexpr std::size_t pid_values = ts_null_pid + 1;
constexpr unsigned period_shift = 20;
constexpr std::size_t max_published_pids = 128;

}  // namespace

void pid_stats::on_packet_for_pid_stats(std::uint32_t timestamp, byte_view payload) {
  if (payload.size() % ts_packet_size != 0) {
    const std::uint32_t offset = rtp_ts_payload_offset(payload);
    // An offset of 0 means that no usable payload was found, so nothing is counted.
    payload = offset == 0 ? byte_view{} : payload.subspan(offset);
  }
  if (payload.empty()) return;

  // A PID has 13 bits, so the table covers each value and needs no bounds check.
  if (counters_.empty()) counters_.resize(pid_values);
  for (const auto* packet : ts_packets(payload)) {
    if (!ts_has_sync_byte(packet)) break;
    ++counters_[ts_get_pid(packet)].total;
  }

  const auto period = static_cast<std::int32_t>((timestamp & packet_header::value31_mask) >> period_shift);
  // The packet that opens a new period is already counted, so it goes out with the ended one.
  if (period != period_) publish(period, timestamp);
}

void pid_stats::publish(std::int32_t new_period, std::uint32_t timestamp) {
  pid_count_delta ended{.period = std::exchange(period_, new_period)};
  for (std::uint16_t pid = 0; pid < pid_values; ++pid) {
    pid_counter& counter = counters_[pid];
    if (counter.total == 0) continue;
    ULVO_LOG_DEBUG(log_module::general) << "pid_stats::on_packet_for_pid_stats id=" << new_period << " ts=" << timestamp
                                        << " pid=" << pid << " count=" << counter.total << " snapshot=" << ended.period
                                        << " this=" << this;
    const std::uint64_t delta = counter.total - std::exchange(counter.published, counter.total);
    // The published mark has already moved, so a count left out here is not made up later. PIDs
    // are visited in rising order, so the lowest 128 that grew get in.
    if (delta > 0 && delta < UINT32_MAX && ended.counts.size() < max_published_pids) {
      ended.counts[pid] = static_cast<std::uint32_t>(delta);
    }
  }
  published_.store(std::move(ended));
}

std::map<std::uint16_t, std::int64_t> pid_stats::pid_count_difference(const pid_counts& first,
                                                                      const pid_counts& second) {
  std::map<std::uint16_t, std::int64_t> difference;
  for (const auto& [pid, count] : first) difference[pid] += static_cast<std::int64_t>(count);
  // A PID found only here starts from 0 and goes negative: a count of 5 gives -5.
  for (const auto& [pid, count] : second) difference[pid] -= static_cast<std::int64_t>(count);
  return difference;
}

void pid_stats::accumulate_counts(const pid_counts& first, const pid_counts& second) {
  accumulated_.edit([&](pid_count_pair& totals) {
    for (const auto& [pid, count] : first) totals.first[pid] += count;
    for (const auto& [pid, count] : second) totals.second[pid] += count;
  });
}

}  // namespace ulvo
