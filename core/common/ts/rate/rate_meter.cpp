#include "ts/rate/rate_meter.h"

#include <algorithm>

#include "foundation/time/clock.h"

namespace ulvo {
namespace {

/// Keeps the first burst from reading as a huge rate.
constexpr std::int64_t shortest_early_reading_ms = 100;

std::uint32_t rate_of(std::uint64_t bytes, std::uint32_t unit_ms, std::int64_t elapsed_ms) {
  return static_cast<std::uint32_t>(bytes * unit_ms / static_cast<std::uint64_t>(elapsed_ms));
}

}  // namespace

rate_meter::rate_meter(std::uint32_t window_ms) : window_ms_(window_ms), window_start_ms_(now_ms()) {}

void rate_meter::add(std::uint32_t bytes) {
  total_ += bytes;
  window_bytes_ += bytes;
}

std::uint32_t rate_meter::rate_per(std::uint32_t unit_ms) {
  const std::int64_t now = now_ms();
  const std::int64_t elapsed = now - window_start_ms_;
  if (elapsed > window_ms_) {
    rate_ = rate_of(window_bytes_.exchange(0), unit_ms, elapsed);
    window_start_ms_ = now;
    window_closed_ = true;
  } else if (!window_closed_) {
    rate_ = rate_of(window_bytes_, unit_ms, std::max(elapsed, shortest_early_reading_ms));
  }
  return rate_;
}

std::uint32_t rate_meter::bits_per_second() { return rate_per(ms_per_second) * 8; }

void rate_meter::reset() {
  total_ = 0;
  window_bytes_ = 0;
  window_start_ms_ = now_ms();
  window_closed_ = false;
}

}  // namespace ulvo
