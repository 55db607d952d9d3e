#include "failover/stitching/standing_counters.h"

#include <algorithm>

#include "failover/packets/datagrams.h"
#include "failover/packets/stream_continuity.h"
#include "failover/stitching/sent_seams.h"
#include "failover/stitching/streak_places.h"

namespace ulvo {
namespace {

byte_view bytes_of(std::span<const taken_streaks::streak> streaks, sequence_and_index element) {
  return streaks[element.sequence].packets[element.index].record.raw_data.bytes();
}

// How many null datagrams its member delivered right before the one at `index`, having lost nothing since the first.
std::size_t nulls_right_before(const std::vector<saved_buffer_with_hash>& packets, std::size_t index) {
  std::size_t nulls = 0;
  for (std::size_t at = index; at > 0 && !follows_loss(packets[at]) && is_null(packets[at - 1]); --at) ++nulls;
  return nulls;
}

}  // namespace

bool standing_counters::carried_before(sequence_and_index element, std::uint16_t pid) const {
  const std::vector<saved_buffer_with_hash>& packets = streaks_[element.sequence].packets;
  if (first_unsent_[element.sequence] > element.index) return true;
  return std::any_of(packets.begin() + static_cast<std::ptrdiff_t>(first_unsent_[element.sequence]),
                     packets.begin() + static_cast<std::ptrdiff_t>(element.index),
                     [&](const saved_buffer_with_hash& packet) {
                       return last_counter(packet.record.raw_data.bytes(), pid).has_value();
                     });
}

// A third streak's own order does not place its datagrams against the two: they count up to when the first came.
std::optional<std::uint8_t> standing_counters::standing(sequence_and_index first, sequence_and_index other,
                                                        std::uint16_t pid) const {
  if (carried_before(first, pid) || carried_before(other, pid)) return std::nullopt;
  const saved_buffer& record = streaks_[first.sequence].packets[first.index].record;
  const std::int64_t until_ms = record.arrival_at_fastest_ms() + record.held_ms;
  for (std::size_t streak = 0; streak < streaks_.size(); ++streak) {
    if (streak == first.sequence || streak == other.sequence) continue;
    const std::vector<saved_buffer_with_hash>& packets = streaks_[streak].packets;
    for (std::size_t index = first_unsent_[streak]; index < packets.size(); ++index) {
      if (packets[index].record.arrival_at_fastest_ms() > until_ms) continue;
      if (last_counter(packets[index].record.raw_data.bytes(), pid)) return std::nullopt;
    }
  }
  return sent_.counter_of(pid);
}

// A datagram sent that carries the PID, then the two, each the first to carry it since: the one that goes on from the
// counter follows what was sent with none of the PID lost between, the other only over some that was lost.
// Not where the first's member had the last sent, or a copy of it, and lost what followed it, null datagrams aside,
// and the other came earlier: that member's counters go on from its own copy of what was sent past all it lost, and may
// have come round there. Earlier by all the time that its member held it: a held datagram has the time of its member's
// pace, which after a loss of its own may lie well before the datagram came, as that of a whole clump handed over at
// once.
bool standing_counters::goes_on_first(sequence_and_index first, sequence_and_index other) const {
  const saved_buffer& goer = streaks_[first.sequence].packets[first.index].record;
  const saved_buffer& rival = streaks_[other.sequence].packets[other.index].record;
  if (had_last_sent_before(goer, streaks_[first.sequence], sent_) &&
      lost_right_before(streaks_[first.sequence].packets, first.index) &&
      rival.arrival_at_fastest_ms() + rival.held_ms < goer.arrival_at_fastest_ms())
    return false;
  if (follows_own_stuffing_first(first, other)) return false;
  const byte_view from = bytes_of(streaks_, first);
  const byte_view to = bytes_of(streaks_, other);
  pid_list seen;
  for (const std::uint8_t* packet : ts_packets(without_rtp_header(from))) {
    if (!ts_has_sync_byte(packet) || ts_get_pid(packet) == ts_null_pid) continue;
    const std::uint16_t pid = ts_get_pid(packet);
    const auto end = seen.pids.begin() + static_cast<std::ptrdiff_t>(seen.size);
    if (std::find(seen.pids.begin(), end, pid) != end || seen.size == seen.pids.size()) continue;
    seen.pids[seen.size++] = pid;
    if (!last_counter(to, pid)) continue;
    const std::optional<std::uint8_t> stands_at = standing(first, other, pid);
    if (stands_at && goes_on_from(*stands_at, from, pid) == true && goes_on_from(*stands_at, to, pid) == false)
      return true;
  }
  return false;
}

// Stuffing tells no place of its own, but the runs of it that two members deliver first after what was sent are taken
// for the same datagrams. Where the other's member delivered the other right after its run, having lost nothing since
// the run began, and the first's member, which had the last sent, lost something after a run as long, the other lies
// first, and the first's counters go on from what was sent only by coming round over what its member lost. No time
// tells this where the other's member handed its run over late, all at once, as after a stall.
bool standing_counters::follows_own_stuffing_first(sequence_and_index first, sequence_and_index other) const {
  const std::vector<saved_buffer_with_hash>& goer = streaks_[first.sequence].packets;
  const std::vector<saved_buffer_with_hash>& rival = streaks_[other.sequence].packets;
  if (first.index != first_unsent_[first.sequence] || other.index != first_unsent_[other.sequence]) return false;
  if (!sent_.is_later_of_its_member(goer[first.index].record) || !follows_loss(goer[first.index])) return false;
  const std::size_t rival_nulls = nulls_right_before(rival, other.index);
  if (rival_nulls == 0 || first.index == 0 || !is_null(goer[first.index - 1])) return false;
  return 1 + nulls_right_before(goer, first.index - 1) >= rival_nulls;
}

}  // namespace ulvo
