// The last step before the reader: it joins the renditions in the frames of the output queue, and tells to which
// rendition each frame belongs.
//
// Any thread may call it. A stream with one rendition passes without a lock, except for its first frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "session/adaptive/adaptive_switch.h"
#include "session/migration/rendition_table.h"
#include "session/output_frame.h"
#include "session/splice/stream_splicer.h"
#include "session/stream_facts.h"

namespace ulvo {

class frame_output {
 public:
  frame_output(const stream_facts& stream, const rendition_table& renditions, adaptive_switch& adaptive)
      : stream_(stream), renditions_(renditions), adaptive_(adaptive) {}

  // Mends the clock after a migration.
  output_frame prepare_frame(output_frame frame);
  // Also joins the video at a key frame, and keeps the continuity counters going.
  output_frame prepare_adaptive_frame(output_frame frame);
  // The same for a packet that has not been queued yet; from then on the reader's frames need no edit. Returns the
  // stream index.
  std::int32_t prepare_before_queueing(byte_span payload, bool stream_start);

  void note_seek() { seek_pending_ = true; }
  std::uint8_t video_profile() const;
  bool is_switch_pending() const;

 private:
  void splice(byte_span frame, bool stream_start);
  // These need mutex_.
  void begin_adaptive_rendition(std::uint32_t bitrate);
  void take_index_of_current_rendition();
  void forget_tables_after_seek();

  const stream_facts& stream_;
  const rendition_table& renditions_;
  adaptive_switch& adaptive_;

  std::atomic<std::int32_t> output_index_ = -1;  // In an adaptive stream it counts the renditions that have begun.
  std::atomic<std::uint32_t> stream_bitrate_ = 0;
  std::atomic<bool> seek_pending_ = false;
  std::atomic<bool> spliced_before_queueing_ = false;

  mutable std::mutex mutex_;
  stream_splicer splicer_;
};

}  // namespace ulvo
