// One of the sender's streams, with what follows from its bytes. The offsets of a looping stream
// go on counting past its end.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "support/sender/codec/blocks.h"
#include "support/sender/media/transport_stream.h"
#include "support/sender/sender_settings.h"

namespace ulvo::testing::sending {

/// Where one rendition can be left for another without losing or repeating a picture.
struct splice_point {
  std::uint64_t leave_at = 0;
  std::uint64_t enter_at = 0;
  std::uint64_t pts = 0;
};

class stream_content {
 public:
  /// Throws on settings that contradict each other.
  explicit stream_content(sender_stream stream);

  const sender_stream& settings() const { return stream_; }
  std::uint64_t bitrate() const { return bitrate_; }
  std::uint64_t sending_bitrate() const;
  std::uint64_t size() const { return stream_.content.size(); }
  std::uint64_t end() const;

  /// Stops short at the end of the content, also where it loops.
  octet_view read(std::uint64_t offset, std::uint64_t size) const;

  /// The first key frame from the offset on that the other rendition has too.
  std::optional<splice_point> splice_to(const stream_content& other, std::uint64_t from) const;

  stream_description describe(std::size_t payload_size, bool high_rate) const;

 private:
  std::uint32_t packet_rate(std::size_t payload_size, bool high_rate) const;
  std::uint8_t flags(bool high_rate) const;

  sender_stream stream_;
  std::uint64_t bitrate_;
  std::vector<key_frame> key_frames_;
};

}  // namespace ulvo::testing::sending
