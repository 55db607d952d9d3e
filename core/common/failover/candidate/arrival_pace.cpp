#include "failover/candidate/arrival_pace.h"

namespace ulvo {
namespace {

constexpr packet_mark marks_per_us = marks_per_ms / 1000;
constexpr std::int64_t us_per_ms = 1000;

// Stream time from one content mark to the next, negative where the second is the earlier.
std::int64_t stream_us_between(packet_mark from, packet_mark to) {
  const packet_mark ahead = ts_mark_distance(from, to);
  return ahead < ts_mark_modulus / 2 ? static_cast<std::int64_t>(ahead / marks_per_us)
                                     : -static_cast<std::int64_t>((ts_mark_modulus - ahead) / marks_per_us);
}

}  // namespace

std::int64_t arrival_pace::paced_arrival(packet_mark content_mark, std::int64_t arrival_ms) {
  // Without a mark, as after a loss of the member's own, nothing tells how far the stream went on since its last one.
  if (content_mark == unclassified_mark) return arrival_ms;
  std::optional<std::int64_t> paced_us = last_us_;
  if (paced_us) {
    const std::int64_t step_us = stream_us_between(last_mark_, content_mark);
    // Behind its own last packet the member's stream jumped back, as in a loop: its pace starts again.
    if (step_us < 0 || step_us > longest_step_ms * us_per_ms) {
      paced_us.reset();
    } else {
      *paced_us += step_us + step_us / gained_share;
    }
  }
  const std::int64_t arrival_us = arrival_ms * us_per_ms;
  held_ = paced_us && arrival_us - *paced_us > (held_ ? caught_up_ms : held_beyond_ms) * us_per_ms;
  last_mark_ = content_mark;
  last_us_ = held_ ? *paced_us : arrival_us;
  return *last_us_ / us_per_ms;
}

}  // namespace ulvo
