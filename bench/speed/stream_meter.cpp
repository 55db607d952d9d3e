/*
 * Sorts arriving payloads by their number into those before, within and after the measured
 * stretch, and adds the delays of those within to a histogram that the meters share.
 */
#include "speed/stream_meter.h"

#include <algorithm>
#include <stdexcept>

#include "speed/test_stream.h"

namespace ulvo::bench {

// A delay of 1.1 ms falls in bin 4 of 250 µs each. The last of the 24,001 bins takes all delays
// from 6 s up.
void delay_histogram::add(std::chrono::nanoseconds delay) {
  ++counts_[std::min(static_cast<std::size_t>(delay / step), counts_.size() - 1)];
  ++total_;
}

// Gives the upper edge of the bin that reaches the share: if all payloads lie in bin 4, the result
// is 1.25 ms. With no payloads it is 0.
double delay_histogram::quantile_ms(double share) const {
  std::size_t steps = 0;
  for (double below = 0; below < share * static_cast<double>(total_);) below += counts_[steps++];
  return std::chrono::duration<double, std::milli>(steps * step).count();
}

void stream_meter::take(std::span<const std::uint8_t> payloads) {
  if (payloads.size() % payload_size != 0) throw std::runtime_error("a payload arrived in part");
  const auto now = std::chrono::steady_clock::now();
  for (; !payloads.empty(); payloads = payloads.subspan(payload_size)) {
    const payload_stamp stamp = read_stamp(payloads.first<payload_size>());
    // Drops duplicates and late payloads. Since next_ only rises, a number that was skipped stays
    // lost.
    if (stamp.index < next_) continue;
    next_ = stamp.index + 1;
    if (!first_ || stamp.index < *first_ || stamp.index >= *first_ + length_) continue;
    ++delivered_;
    delays_.add(now - stamp.sent);
  }
}

}  // namespace ulvo::bench
