/*
 * Renumbers the continuity counters of video packets in place, so that they run on when the stream
 * index changes.
 */
#include "session/storage/video_counter_splicer.h"

#include <utility>

#include "ts/packet/ts_pes.h"

namespace ulvo {

void video_counter_splicer::splice(byte_span payload, std::uint32_t stream_index) {
  for (std::uint8_t* packet : ts_packets(payload)) {
    if (ts_starts_video_pes(packet)) video_pid_ = ts_get_pid(packet);
    if (video_pid_ != ts_get_pid(packet)) continue;

    if (std::exchange(stream_index_, stream_index) != stream_index) {
      // A packet without a payload repeats the counter.
      offset_ = last_counter_ + (ts_has_payload(packet) ? 1 : 0) - ts_get_cc(packet);
    }
    // After a last counter of 7, a new stream's packet with payload and counter 3 gives offset 5
    // and becomes 8.
    ts_set_cc(packet, ts_get_cc(packet) + offset_);
    last_counter_ = ts_get_cc(packet);
  }
}

}  // namespace ulvo
