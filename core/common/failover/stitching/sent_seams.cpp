#include "failover/stitching/sent_seams.h"

#include <algorithm>

#include "failover/packets/stream_continuity.h"

namespace ulvo {

bool alone_goes_on_from(byte_view last_sent, byte_view first, byte_view other) {
  return !last_sent.empty() && continues_stream(last_sent, first) == true && !std::ranges::equal(last_sent, other) &&
         continues_stream(last_sent, other) == false && !fits_between(last_sent, other, first);
}

bool had_last_sent_before(const saved_buffer& record, const taken_streaks::streak& streak, const sent_history& sent) {
  if (sent.is_later_of_its_member(record)) return true;
  if (streak.owner == nullptr) return false;
  const sent_history::member_copy own = streak.own_copy().copy;
  return own.sent != 0 && own.sent == sent.sent_generation() && record.arrival_order > own.arrival_order;
}

}  // namespace ulvo
