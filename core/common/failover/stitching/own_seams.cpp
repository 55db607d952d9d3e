/*
 * Finds a counter tie between two streaks that a member's own next datagram contradicts, by
 * checking the ties from both datagrams to the media that follows them. The cheap tests of
 * holding, time and the direct tie come first, then the next media datagram of each streak is
 * looked up and compared.
 */
#include "failover/stitching/own_seams.h"

#include <optional>
#include <vector>

#include "failover/packets/stream_continuity.h"
#include "failover/stitching/streak_places.h"

namespace ulvo {
namespace {

// The next datagram of a streak after `index` that is not a null datagram, whatever its member lost before it.
std::optional<std::size_t> next_media(const std::vector<saved_buffer_with_hash>& packets, std::size_t index) {
  // Steps over null datagrams, as they carry no counter that could tie anything. The search
  // crosses losses on purpose.
  for (std::size_t next = index + 1; next < packets.size(); ++next) {
    if (!is_null(packets[next])) return next;
  }
  return std::nullopt;
}

}  // namespace

bool tied_both_ways(std::span<const taken_streaks::streak> streaks, sequence_and_index earlier,
                    sequence_and_index later) {
  const std::vector<saved_buffer_with_hash>& own = streaks[earlier.sequence].packets;
  const std::vector<saved_buffer_with_hash>& others = streaks[later.sequence].packets;
  const saved_buffer& from = own[earlier.index].record;
  const saved_buffer& rival = others[later.index].record;
  if (from.held_ms > 0 || rival.held_ms > 0 || rival.arrival_at_fastest_ms() >= from.arrival_at_fastest_ms() ||
      continues_stream(from.raw_data.bytes(), rival.raw_data.bytes()) != true)
    return false;
  const std::optional<std::size_t> own_next = next_media(own, earlier.index);
  const std::optional<std::size_t> others_next = next_media(others, later.index);
  if (!own_next || !others_next || own[*own_next].hash != others[*others_next].hash) return false;
  // The counters may also tell nothing, which counts for neither side: the first tie has to be
  // affirmed and the second denied outright.
  return continues_stream(from.raw_data.bytes(), own[*own_next].record.raw_data.bytes()) == true &&
         continues_stream(rival.raw_data.bytes(), others[*others_next].record.raw_data.bytes()) == false;
}

}  // namespace ulvo
