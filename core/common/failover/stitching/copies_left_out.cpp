#include "failover/stitching/copies_left_out.h"

#include <algorithm>

#include "failover/packets/datagram_hash.h"
#include "failover/packets/stream_position.h"
#include "failover/stitching/taken_streaks.h"

namespace ulvo {

// Each is noted once the copy that it stood for goes out, before the member's own datagram after it.
void note_copies_left_out(taken_streaks& taken, std::span<const sequence_alignment::sequence> sequences,
                          std::span<const saved_buffer_with_hash> merged, std::span<const std::uint64_t> fingerprints,
                          std::vector<left_out_copy>& noted) {
  for (std::size_t streak = 0; streak < taken.streaks().size(); ++streak) {
    const std::vector<saved_buffer_with_hash>& packets = taken.streaks()[streak].packets;
    // Those that went into the merged order were moved out of the streak.
    const auto left_out = [&](std::size_t index) { return static_cast<bool>(packets[index].record.raw_data); };
    // The latest of the run that ends before `end` whose copy went into the merged order.
    const auto note_latest_before = [&](std::size_t end) {
      for (std::size_t index = end; index-- > 0 && left_out(index);) {
        const saved_buffer& left = packets[index].record;
        if (left.source == nullptr || packets[index].hash == null_datagram_hash()) continue;
        const auto copy = std::ranges::find(fingerprints, sequences[streak][index]);
        if (copy == fingerprints.end()) continue;
        const saved_buffer& kept = merged[static_cast<std::size_t>(copy - fingerprints.begin())].record;
        if (kept.source == nullptr || kept.source == left.source || kept.arrival_order == 0) return;
        noted.push_back({.copy = {.source = left.source,
                                  .arrival_order = left.arrival_order,
                                  .arrival_ms = left.report_time,
                                  .last_after_loss = left.last_after_loss,
                                  .copied_source = kept.source,
                                  .copied_order = kept.arrival_order},
                         .filler = is_filler_data(left.raw_data.bytes())});
        return;
      }
    };
    for (std::size_t index = 0; index < packets.size(); ++index) {
      if (!left_out(index) && index > 0 && left_out(index - 1)) note_latest_before(index);
    }
    if (!packets.empty() && left_out(packets.size() - 1)) note_latest_before(packets.size());
  }
}

}  // namespace ulvo
