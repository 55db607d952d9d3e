// Walks the messages of SEI NAL units, whose framing H.264 and HEVC share, and keeps what its owner asks for.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>

#include "ts/video/pic_timing.h"
#include "ts/video/sei_message.h"

namespace ulvo {

enum class sei_mode {
  skip,
  /// Counts the messages of registered user data.
  count,
  /// Copies every message. Only this allocates.
  collect,
};

using sei_list = std::deque<sei_message>;

class sei_reader {
 public:
  sei_reader() = default;
  /// With both, picture timing is decoded into `timecode` in every mode. They must outlive the reader.
  sei_reader(const sei_timing_settings* settings, sei_timecode* timecode) : settings_(settings), timecode_(timecode) {}

  /// Reads the messages from `position`, just behind a NAL header. Gives the bytes it passed, with the NAL's
  /// trailing bits when it reached them, or 0 for a malformed message. A message at the very end of the data
  /// may be incomplete, and is left alone.
  std::size_t parse_sei(byte_view data, std::size_t position, sei_mode mode);

  /// Null until messages were first collected.
  const std::shared_ptr<sei_list>& messages() const { return messages_; }
  int count() const { return count_; }

  /// Empties the list, for all who share it, and the count.
  void clear();

 private:
  void keep(byte_view message, std::size_t header_size, std::int32_t type, sei_mode mode);

  const sei_timing_settings* settings_ = nullptr;
  sei_timecode* timecode_ = nullptr;
  std::shared_ptr<sei_list> messages_;
  int count_ = 0;
};

}  // namespace ulvo
