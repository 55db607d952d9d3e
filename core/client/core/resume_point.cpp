/*
 * Looks for the first PTS in each tracked frame, and offers a position counted from the armed
 * start, in units of a ten-millionth of a second.
 */
#include "client/core/resume_point.h"

#include "ts/packet/ts_pes.h"

namespace ulvo {
namespace {

constexpr std::int64_t position_units_per_second = 10'000'000;

std::optional<std::int64_t> first_pts(byte_view frame) {
  for (const std::uint8_t* packet : ts_packets(frame)) {
    if (!ts_has_sync_byte(packet)) break;
    if (const auto timestamps = ts_get_pes_pts_dts(packet)) return timestamps->pts;
  }
  return std::nullopt;
}

}  // namespace

void resume_point::arm(bool track, std::int32_t seconds) {
  // Widened to 64 bits, so 90 seconds become 900,000,000 units. Set before tracking goes on, so
  // that a frame tracked at once adds to the new base.
  base_ = seconds * position_units_per_second;
  tracking_ = track;
}

void resume_point::disarm() {
  tracking_ = false;
  advanced_ = false;
}

std::optional<std::uint64_t> resume_point::position() const {
  if (!advanced_) return std::nullopt;
  return static_cast<std::uint64_t>(base_.load());
}

void resume_point::track(byte_view frame) {
  const std::optional<std::int64_t> pts = first_pts(frame);
  if (!pts) return;
  if (seen_first_.exchange(true)) {
    advanced_ = *pts > 0;
  } else {
    base_ += *pts;
  }
}

}  // namespace ulvo
