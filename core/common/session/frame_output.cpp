/*
 * Edits frames in place and stamps them with the index of their rendition. Adaptive frames go
 * through splice, either as they are read or, once prepare_before_queueing has been called, before
 * they are queued. The splicer carries state from one frame to the next, so frames must come in
 * stream order, under mutex_. A buffer with flag_b set begins a rendition.
 */
#include "session/frame_output.h"

#include "foundation/log/log.h"

namespace ulvo {

output_frame frame_output::prepare_frame(output_frame frame) {
  const bool live = !stream_.is_on_demand();
  if (frame.buffer && frame.buffer.flag_b()) {
    const std::lock_guard lock(mutex_);
    splicer_.begin_rendition();
    take_index_of_current_rendition();
    ULVO_LOG_INFO(log_module::general) << "client_session::GetFrame - new first packet ======================="
                                       << output_index_;
  }
  if (frame.buffer && live && renditions_.has_several()) {
    const std::lock_guard lock(mutex_);
    splicer_.fix_live_migration_timestamps(frame.buffer.bytes());
  }

  // An on-demand frame keeps the index it came with, and loses its discontinuity mark.
  if (live) frame.stream_index = output_index_;
  frame.discontinuity = frame.discontinuity && live;
  return frame;
}

output_frame frame_output::prepare_adaptive_frame(output_frame frame) {
  frame.discontinuity = false;
  frame.sequence = 0;
  if (!frame.buffer) return frame;

  // A frame must not pass the splicer twice, as its timestamps and counters have already been
  // edited. Nothing clears this flag again.
  if (!spliced_before_queueing_) splice(frame.buffer.bytes(), frame.buffer.flag_b());
  frame.bitrate = stream_bitrate_;
  if (!stream_.is_on_demand()) frame.stream_index = output_index_;
  return frame;
}

std::int32_t frame_output::prepare_before_queueing(byte_span payload, bool stream_start) {
  spliced_before_queueing_ = true;
  splice(payload, stream_start);
  return output_index_;
}

std::uint8_t frame_output::video_profile() const {
  const std::lock_guard lock(mutex_);
  return splicer_.video_profile();
}

bool frame_output::is_switch_pending() const {
  const std::lock_guard lock(mutex_);
  return splicer_.is_switch_pending();
}

void frame_output::splice(byte_span frame, bool stream_start) {
  const switch_outlook outlook = adaptive_.take_outlook();

  std::unique_lock lock(mutex_);
  // Stale state goes first: the tables from before a seek and an abandoned switch must be gone
  // before join_video looks at the frame.
  forget_tables_after_seek();
  if (outlook.abandoned) splicer_.cancel_switch();
  if (stream_start) begin_adaptive_rendition(outlook.current_bitrate);
  const splice_findings findings = splicer_.join_video(frame, stream_start, outlook.next_first_pts);
  if (adaptive_.is_active() || renditions_.has_several()) splicer_.fix_live_migration_timestamps(frame);
  splicer_.fix_cc_counters(frame, stream_start);
  lock.unlock();

  // Reported after the unlock, because mutex_ is not recursive: a call that led back to
  // is_switch_pending on this thread would deadlock.
  if (findings.switch_reached) adaptive_.on_switch_pts_reached();
  if (findings.gop_ms) adaptive_.set_max_gop(*findings.gop_ms);
}

void frame_output::begin_adaptive_rendition(std::uint32_t bitrate) {
  splicer_.begin_rendition();
  stream_bitrate_ = bitrate;
  ULVO_LOG_INFO(log_module::general) << "client_session::prepare_adaptive_frame - new stream - bitrate=" << bitrate;

  // The count starts at -1, so the first adaptive rendition gets 0 and the next 1. Otherwise the
  // index comes from the table, and stays as it was when there is no current rendition.
  if (adaptive_.is_active()) {
    ++output_index_;
  } else {
    take_index_of_current_rendition();
  }
  ULVO_LOG_INFO(log_module::general)
      << "client_session::prepare_adaptive_frame - new first packet =======================" << output_index_;
}

void frame_output::take_index_of_current_rendition() {
  if (const auto current = renditions_.current()) output_index_ = current->index;
}

void frame_output::forget_tables_after_seek() {
  // The exchange takes the request exactly once, so several seeks before the next spliced frame
  // cause one reset.
  if (!seek_pending_.exchange(false)) return;
  ULVO_LOG_INFO(log_module::general)
      << "client_session::GetFrameAndroid - PAT/PMT RESET after seek =======================" << output_index_;
  splicer_.psi().reset();
}

}  // namespace ulvo
