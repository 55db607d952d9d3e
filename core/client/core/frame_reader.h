// Turns a connection's frames into the bytes that an application reads. It allocates nothing, and has no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "client/core/resume_point.h"
#include "session/output_frame.h"
#include "wire/byte_writer.h"

namespace ulvo {

class frame_source {
 public:
  virtual ~frame_source() = default;

  // Without a buffer when nothing is ready. `adaptive` asks for the frame path of adaptive streams.
  virtual output_frame get_frame(bool adaptive) = 0;
};

struct read_result {
  std::size_t size = 0;
  bool end_of_stream = false;
  bool discontinuity = false;  // In front of the first byte.
  std::int32_t stream_index = 0;
  std::uint32_t bitrate = 0;  // Of the rendition, in adaptive output; otherwise 0.
};

class frame_reader {
 public:
  explicit frame_reader(resume_point& resume) : resume_(resume) {}

  void set_skip_rtp(bool skip) { skip_rtp_ = skip; }

  // Copies from as many frames as fit, but never across a discontinuity, a change of rendition or the stream's end.
  // Nothing if no frame is ready.
  std::optional<read_result> read(frame_source& source, byte_span room, bool adaptive);

  // The next frame, or what a read has left of it, without taking it. It has no buffer if none is ready.
  const output_frame& peek(frame_source& source);

  // Takes that frame, and keeps its bytes alive until the next read, lend or reset.
  output_frame lend(frame_source& source);

  // Whether a discontinuity waits to be reported, which it then no longer does.
  bool take_discontinuity() { return std::exchange(current_.discontinuity, false); }

  // Forgets what is left of the current frame. Lent bytes stay: the application may be looking at them.
  void drop_unread() { current_ = {}; }
  void reset();

 private:
  bool fetch(frame_source& source, bool adaptive);
  bool continues(const read_result& so_far) const;
  std::size_t copy_out(byte_span room);

  resume_point& resume_;
  bool skip_rtp_ = false;
  // Its buffer's offset moves on as it is read.
  output_frame current_;
  buffer_ptr lent_;
};

}  // namespace ulvo
