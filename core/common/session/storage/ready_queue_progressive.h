// The ready queue of on-demand content with a cache. It keeps the segments in a store, serves byte seeks from what
// is stored, and steers the speed of the transfer by how full the store is.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "session/queue/ready_queue.h"
#include "session/storage/progressive_queue.h"
#include "session/storage/speed_control.h"
#include "session/storage/video_counter_splicer.h"

namespace ulvo {

struct progressive_settings {
  progressive_cache cache;
  speed_limits speed;
  std::uint32_t segment_size = 0;  // Bytes of content in a whole segment.
  bool file_transfer = false;      // The content is a file: it is neither delayed, expanded nor renumbered.
  bool time_stamps = false;        // It is a transport stream whose video times are worth reading.
};

// The times of the pictures that begin in a transport-stream payload.
time_range get_time_range(byte_view payload);

class ready_queue_progressive final : public ready_queue {
 public:
  // Whatever `settings` say, the output is progressive and no packet is dropped for being late.
  ready_queue_progressive(ready_queue_settings settings, const progressive_settings& progressive);

  // Packets have the two-byte form, whatever `form` says. A failed storage is reported as local_file_error.
  queue_result queueBuffer(const delivery& delivered, flag_form form) override;
  output_frame GetFrame() override;

  void reset_output() override;
  // Only a byte position in a file is ever served from the store; any other seek empties it.
  bool seek(seek_mode mode, std::uint64_t position) override;
  void set_start_index(std::optional<std::uint32_t> sequence) override;

  queue_kind kind() const override { return file_transfer_ ? queue_kind::file : queue_kind::stream; }
  queue_fullness get_fullness() const override;
  std::int64_t get_buffered_bytes() const override;
  queue_progress get_progress() const override;

 private:
  bool push_to_output(const delayed_buffer& packet, const media_flags& flags) override;

  queue_result queue_file_segment(const delivery& delivered);
  void report_speed(const char* caller);
  void report_normal_speed();

  // These need mutex_.
  bool speed_report_due();
  bool seek_in_store(std::uint64_t position);
  std::optional<std::size_t> payload_size_of(std::int64_t sequence);

  const std::uint32_t segment_size_;
  const bool file_transfer_;
  const bool time_stamps_;

  mutable std::mutex mutex_;
  progressive_queue store_;
  speed_control speed_;
  std::optional<std::int64_t> last_speed_report_ms_;
  std::uint32_t skip_bytes_ = 0;  // Of the next segment's payload, after a seek into it.

  video_counter_splicer splicer_;  // The reader's.
};

}  // namespace ulvo
