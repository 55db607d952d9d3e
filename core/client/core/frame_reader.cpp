/*
 * Hands a source's frames on as copied bytes, by reference or as a view, and keeps the current
 * frame between calls so that a read can stop in its middle. All three ways go through fetch,
 * which takes a new frame only when the current one is gone. So the RTP offset and the resume
 * point are applied once to a frame, however many reads it takes.
 */
#include "client/core/frame_reader.h"

#include <algorithm>
#include <utility>

#include "wire/rtp_header.h"

namespace ulvo {

std::optional<read_result> frame_reader::read(frame_source& source, byte_span room, bool adaptive) {
  lent_.reset();
  read_result result;
  while (result.size < room.size() && !result.end_of_stream) {
    if (!fetch(source, adaptive)) return result.size > 0 ? std::optional(result) : std::nullopt;
    // The refused frame stays current, and the next read starts with it.
    if (!continues(result)) break;

    result.discontinuity |= std::exchange(current_.discontinuity, false);
    result.stream_index = current_.stream_index;
    result.bitrate = current_.bitrate;
    result.size += copy_out(room.subspan(result.size));
    // With 1000 bytes of room, a frame of 1316 gives 1000 now and 316 on the next read. Only a
    // frame that is used up can end the stream.
    if (current_.buffer.bytes().empty()) {
      result.end_of_stream = current_.end_of_file;
      current_.buffer.reset();
    }
  }
  return result;
}

const output_frame& frame_reader::peek(frame_source& source) {
  fetch(source, false);
  return current_;
}

output_frame frame_reader::lend(frame_source& source) {
  lent_.reset();
  if (!fetch(source, false)) return {};
  lent_ = current_.buffer;
  return std::exchange(current_, {});
}

void frame_reader::reset() {
  drop_unread();
  lent_.reset();
}

// True when there is a current frame. One without bytes counts only if it ends the stream; otherwise it leaves
// its mark of a discontinuity to the next, however late that comes.
bool frame_reader::fetch(frame_source& source, bool adaptive) {
  while (!current_.buffer) {
    const bool after_gap = current_.discontinuity;
    current_ = source.get_frame(adaptive);
    current_.discontinuity |= after_gap;
    buffer_ptr& buffer = current_.buffer;
    if (!buffer) return false;

    if (skip_rtp_) buffer.set_offset(buffer.offset() + rtp_ts_payload_offset(buffer.bytes()));
    resume_.on_frame(buffer.bytes());
    if (buffer.bytes().empty() && !current_.end_of_file) buffer.reset();
  }
  return true;
}

bool frame_reader::continues(const read_result& so_far) const {
  // The first frame is taken even after a discontinuity, which then lies in front of the first
  // byte.
  if (so_far.size == 0) return true;
  return !current_.discontinuity && (so_far.bitrate == 0 || so_far.bitrate == current_.bitrate);
}

std::size_t frame_reader::copy_out(byte_span room) {
  const byte_view unread = current_.buffer.bytes();
  const std::size_t count = std::min(unread.size(), room.size());
  std::copy_n(unread.data(), count, room.data());
  current_.buffer.set_offset(current_.buffer.offset() + count);
  return count;
}

}  // namespace ulvo
