#include "ts/packet/ts_cc_tracker.h"

#include <iomanip>
#include <tuple>
#include <utility>

#include "foundation/log/log.h"
#include "ts/packet/adaptation_field.h"

namespace ulvo {

bool ts_cc_tracker::track_packet(const std::uint8_t* packet) {
  std::optional<std::uint8_t> before;
  return track_packet(packet, before);
}

bool ts_cc_tracker::track_packet(const std::uint8_t* packet, std::optional<std::uint8_t>& before) {
  before.reset();
  if (!ts_has_sync_byte(packet)) return false;
  const std::uint16_t pid = ts_get_pid(packet);
  if (pid == ts_null_pid) return true;

  const std::uint8_t found = ts_get_cc(packet);
  bool first_of_pid = false;
  ts_counter_map::iterator entry;
  if (pid == last_pid_) {
    entry = counters_.begin() + static_cast<std::ptrdiff_t>(last_index_);
  } else {
    std::tie(entry, first_of_pid) = counters_.try_emplace(pid, found);
    last_pid_ = pid;
    last_index_ = static_cast<std::size_t>(entry - counters_.begin());
  }
  const std::uint8_t last = std::exchange(entry->second, found);
  if (!first_of_pid) before = last;
  if (first_of_pid || ts_af_has_discontinuity(ts_adaptation_field(packet))) return true;

  const std::uint8_t expected = ts_has_payload(packet) ? ts_next_cc(last) : last;
  if (found == expected) return true;
  ULVO_LOG_DEBUG(log_module::general) << "ts_cc_tracker::track_packet - detected error on pid " << pid
                                      << " expected: " << int{expected} << " found: " << int{found};
  return false;
}

std::optional<std::uint8_t> ts_cc_tracker::counter(std::uint16_t pid) const {
  const auto found = counters_.find(pid);
  if (found == counters_.end()) return std::nullopt;
  return found->second;
}

void ts_cc_tracker::set_counter(std::uint16_t pid, std::optional<std::uint8_t> counter) {
  last_pid_ = no_pid;  // Entries may move.
  if (counter) {
    counters_[pid] = *counter;
  } else {
    counters_.erase(pid);
  }
}

void ts_cc_tracker::log_seen_packets(log_module module, log_level level) const {
  if (!log_enabled(level, module)) return;
  LogWriter record(level, module);
  record.stream() << "ts_cc_tracker::log_seen_packets - " << std::setfill(' ');
  for (const auto& [pid, cc] : counters_) {
    record.stream() << '(' << std::setw(4) << pid << ',' << std::setw(2) << int{cc} << ')';
  }
}

}  // namespace ulvo
