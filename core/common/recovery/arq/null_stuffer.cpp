/*
 * Counts the nulls due in a gap, at most four a call. stuff_overdue advances stuffed_in_gap_, so
 * the next call resumes there and stuff_rest covers only the remainder.
 */
#include "recovery/arq/null_stuffer.h"

#include <algorithm>

#include "foundation/log/log.h"

namespace ulvo {
namespace {

constexpr uint32_t max_nulls_at_once = 4;

}  // namespace

// The missing packets' stamps are taken to lie evenly between those of their neighbours.
uint32_t null_stuffer::stuff_overdue(uint32_t next, stamped_sequence front, uint32_t deadline) {
  if (!last_released_) return 0;
  const int64_t packets = numbering_.diff(front.sequence, last_released_->sequence);
  const int64_t duration = stamp_distance(front.stamp, last_released_->stamp);

  uint32_t nulls = 0;
  for (; nulls < max_nulls_at_once; ++nulls, ++stuffed_in_gap_) {
    const uint32_t missing = numbering_.add(next, stuffed_in_gap_);
    const int64_t position = numbering_.diff(missing, last_released_->sequence);
    // Past this check packets is at least 2, so the division below cannot be by zero.
    if (position < 1 || position >= packets || duration < 1) break;
    // With 100 released at stamp 9000 and 104 in front at 9400, packet 102 gets 9000 + 400 * 2 / 4
    // = 9200.
    const uint32_t stamp = last_released_->stamp + static_cast<uint32_t>(duration * position / packets);
    if (stamp_distance(deadline, stamp) < 0) break;
    ULVO_LOG_DEBUG(log_module::packets) << "recovery_filter::get - stuffing null instead of " << missing;
  }
  return nulls;
}

// A gap of 10 with 3 stuffed yields 4, not 7. The counter stays as it is.
uint32_t null_stuffer::stuff_rest(uint32_t next, uint32_t gap) const {
  if (stuffed_in_gap_ >= gap) return 0;
  const uint32_t nulls = std::min(gap - stuffed_in_gap_, max_nulls_at_once);
  ULVO_LOG_DEBUG(log_module::packets) << "recovery_filter::get - unrecovered, stuffing nulls instead of "
                                      << numbering_.add(next, stuffed_in_gap_) << " count=" << nulls;
  return nulls;
}

}  // namespace ulvo
