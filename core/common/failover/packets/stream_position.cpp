#include "failover/packets/stream_position.h"

namespace ulvo {

bool follows_jump_back(classification_method method, packet_mark mark, std::int64_t arrival_ms,
                       const stream_position& sent) {
  const packet_mark sent_mark = sent.marks[method];
  if (mark == unclassified_mark || sent_mark == unclassified_mark || !mark_earlier(method, mark, sent_mark))
    return false;
  const std::int64_t behind_ms = -stream_ms_between(method, sent_mark, mark);
  const std::int64_t later_ms = arrival_ms - sent.arrival_ms;
  return later_ms + behind_ms > min_recognised_jump_ms;
}

bool lies_at_or_before(classification_method method, packet_mark mark, std::int64_t arrival_ms,
                       const stream_position& sent) {
  const packet_mark sent_mark = sent.marks[method];
  if (mark == unclassified_mark || sent_mark == unclassified_mark) return false;
  if (mark_earlier(method, sent_mark, mark))
    return sent.unmarked_arrival_ms && arrival_ms < *sent.unmarked_arrival_ms - copy_arrival_spread_ms;
  return !follows_jump_back(method, mark, arrival_ms, sent);
}

}  // namespace ulvo
