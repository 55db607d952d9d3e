#include "failover/classifiers/continuity_follower.h"

#include <algorithm>

#include "failover/packets/arrival_log.h"
#include "failover/packets/datagrams.h"

namespace ulvo {

// A datagram whose counters break with those of the one before it, though nothing was lost, where they go on from
// before that one: that one was out of its place, and its own counters may have gone on by chance. Otherwise the
// counters go on from this one, as where the stream starts again.
void continuity_follower::finish(saved_buffer& record, arrival_log* log) {
  if (!record.raw_data) return;
  const bool after_loss = record.raw_data.flag_a();
  if (current_.broken && !after_loss && previous_order_ != 0) {
    // Only where the counters break, which is rare: they are set back to what they were before the one before.
    const auto packets = ts_packets(without_rtp_header(record.raw_data.bytes()));
    ts_cc_tracker trial = continuity_;
    for (const counters_before* undo : {&current_.before, &previous_before_}) {
      for (std::size_t index = 0; index < undo->count; ++index)
        trial.set_counter(undo->counters[index].pid, undo->counters[index].counter);
    }
    if (std::ranges::all_of(packets, [&](const std::uint8_t* packet) { return trial.track_packet(packet); })) {
      continuity_ = trial;
      if (log != nullptr) log->note_out_of_place(previous_order_);
      record.breaks_continuity = false;
      previous_order_ = 0;
      return;
    }
  }
  record.breaks_continuity = current_.broken && !after_loss;
  // A datagram of null packets alone leaves the one before in its place.
  if (current_.counted) {
    previous_before_ = current_.before;
    previous_order_ = record.arrival_order;
  }
}

}  // namespace ulvo
