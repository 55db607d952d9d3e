/*
 * Logs what the continuity check knows: a single mismatch at debug level, or the stored counters
 * of the PIDs seen so far, gathered into one record.
 */
#include "ts/packet/ts_cc_tracker.h"

#include <iomanip>

#include "foundation/log/log.h"

namespace ulvo {

bool ts_cc_tracker::log_error(std::uint16_t pid, const std::uint8_t* packet, std::uint8_t last) {
  // The counter advances only with payload, so a packet without any should repeat the last value.
  const std::uint8_t expected = ts_has_payload(packet) ? ts_next_cc(last) : last;
  ULVO_LOG_DEBUG(log_module::general) << "ts_cc_tracker::track_packet - detected error on pid " << pid
                                      << " expected: " << int{expected} << " found: " << int{ts_get_cc(packet)};
  return false;
}

void ts_cc_tracker::log_seen_packets(log_module module, log_level level) const {
  // Leaving early spares the walk over the counters when the record would not be logged.
  if (!log_enabled(level, module)) return;
  LogWriter record(level, module);
  record.stream() << "ts_cc_tracker::log_seen_packets - " << std::setfill(' ');
  for (std::size_t pid = 0; pid < counters_.size(); ++pid) {
    if (counters_[pid] == unseen) continue;
    record.stream() << '(' << std::setw(4) << pid << ',' << std::setw(2) << int{counters_[pid]} << ')';
  }
}

}  // namespace ulvo
