/*
 * Picks the byte offset where a running stream gives way to another rendition, tells its session
 * to stop there, and reports when that has happened. The session is held weakly, so a join never
 * keeps a dropped stream alive.
 */
#include "support/sender/roles/rendition_join.h"

#include <utility>

namespace ulvo::testing::sending {

std::optional<rendition_join> rendition_join::begin(const std::shared_ptr<stream_session>& running,
                                                    const stream_content& next, const seen_pull& pull) {
  if (!running || running->flow() == nullptr) return std::nullopt;
  const payload_cursor& cursor = running->flow()->cursor();
  // A tenth of a second, so that the answer is there before the old stream ends.
  const std::uint64_t lead = cursor.content().bitrate() / 8 / 10;
  // At 8,000,000 bit/s the lead is 100,000 bytes beyond the cursor. Without a point the running
  // stream is left untouched.
  const auto point = cursor.content().splice_to(next, cursor.offset() + lead);
  if (!point) return std::nullopt;

  const bool switches_at_once = pull.switch_mode == 0;
  running->hand_over_at(point->leave_at, !switches_at_once);
  return rendition_join(running, *point, switches_at_once);
}

rendition_join::rendition_join(std::weak_ptr<stream_session> running, splice_point point, bool switches_at_once)
    : running_(std::move(running)), point_(point), switches_at_once_(switches_at_once) {}

// A session that is gone or has no flow counts as reached, so an answer that waits for the cut
// isn't stuck.
bool rendition_join::reached() const {
  const auto running = running_.lock();
  return !running || running->flow() == nullptr || running->flow()->finished();
}

void rendition_join::abandon() {
  if (const auto running = running_.lock()) running->cancel_handover();
}

}  // namespace ulvo::testing::sending
