#include "inputs/rist/round_trip_meter.h"

#include <algorithm>

#include "foundation/log/log.h"
#include "foundation/time/clock.h"
#include "sources/data_source.h"

namespace ulvo {
namespace {

constexpr std::int64_t sample_interval = 100 * ticks_90khz_per_ms;
// From the slowest answer down. A sample runs from the first request, so an answer that came only to a repeat is
// longer by the repeat's wait, and the fastest is the true round trip. The interval is the answer that a third of them
// beat. Counted from the slow end, it would be a repeated one once a third need a repeat (18 % loss both ways), and
// would lengthen the repeats that lengthen it: at 20 % it grew from 50 to 700 ms on a 50 ms path.
constexpr int interval_percent = 67;
constexpr int rtt_percent = 100;
// An answer that came while this thread was held up waited in our own socket, and its sample holds that wait: taken
// alone, it would have every open request given up as too late on a path that answers in a millisecond. The fastest of
// three is the first timing given.
constexpr int samples_for_timing = 3;
constexpr std::uint32_t shortest_ms = 5;
constexpr std::uint32_t longest_ms = 2000;

// 0 stays: it is too short to be measured.
std::uint32_t plausible(std::uint32_t ms) { return ms == 0 ? 0 : std::clamp(ms, shortest_ms, longest_ms); }

}  // namespace

std::optional<request_timing> round_trip_meter::add(std::int64_t round_trip, std::int64_t now) {
  if (round_trip <= 0 || (last_rtt_sample_ && now - *last_rtt_sample_ < sample_interval)) return std::nullopt;
  last_rtt_sample_ = now;
  rtt_window_.add(static_cast<std::uint32_t>(round_trip / ticks_90khz_per_ms));
  if (rtt_window_.size() < samples_for_timing) return std::nullopt;

  const std::uint32_t rtt_ms = plausible(rtt_window_.nth_percent(rtt_percent));
  if (rtt_ms > 0) {
    ULVO_LOG_DEBUG(log_module::packets) << "rist_source::handlePacket - new rtt; old=" << rtt_ms_ << " new=" << rtt_ms
                                        << " id=" << source_.get_id() << " client=" << source_.get_remote();
    rtt_ms_ = rtt_ms;
  }

  const std::uint32_t interval_ms = plausible(rtt_window_.nth_percent(interval_percent));
  if (interval_ms == 0) return std::nullopt;
  ULVO_LOG_DEBUG(log_module::packets) << "rist_source::handlePacket - new retransmission interval=" << interval_ms
                                      << " rtt=" << rtt_ms << " id=" << source_.get_id()
                                      << " client=" << source_.get_remote();
  return request_timing{.interval_ms = interval_ms, .one_way_delay_ms = rtt_ms / 2};
}

}  // namespace ulvo
