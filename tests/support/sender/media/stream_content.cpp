/*
 * Holds one stream's settings and works out what the sender needs from its bytes: bitrate, key
 * frames, the bytes at an offset and the description for a receiver. The bitrate and the key
 * frames are found once, in the constructor, and later calls read them. Values declared in the
 * settings take precedence over computed ones.
 */
#include "support/sender/media/stream_content.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

namespace ulvo::testing::sending {
namespace {

constexpr std::uint64_t default_bitrate = 10'000'000;
constexpr std::uint64_t lowest_packet_rate = 256;
constexpr std::uint64_t highest_ordinary_packet_rate = 32'768;

namespace stream_flag {
constexpr std::uint8_t timed = 0x02;  // A transport stream; on demand, it is sought by percentage.
constexpr std::uint8_t on_demand = 0x04;
constexpr std::uint8_t high_rate = 0x08;
}  // namespace stream_flag

}  // namespace

// The initializers read stream_, not the moved-from parameter, so stream_ must stay the first
// member declared. bitrate_ cannot be 0, since measure_bitrate gives at least 1; describe divides
// by it.
stream_content::stream_content(sender_stream stream)
    : stream_(std::move(stream)),
      bitrate_(stream_.bitrate != 0 ? stream_.bitrate : measure_bitrate(stream_.content).value_or(default_bitrate)),
      key_frames_(find_key_frames(stream_.content)) {
  if (stream_.payload_size == 0) throw std::invalid_argument("test sender: the payload size is 0");
  if (stream_.on_demand && (stream_.payloads || stream_.loop)) {
    throw std::invalid_argument("test sender: on-demand content neither loops nor comes from a callback");
  }
}

std::uint64_t stream_content::sending_bitrate() const {
  return stream_.on_demand && stream_.transfer_bitrate != 0 ? stream_.transfer_bitrate : bitrate_;
}

std::uint64_t stream_content::end() const {
  return stream_.loop && size() > 0 ? std::numeric_limits<std::uint64_t>::max() : size();
}

// Empty looping content has an end of 0, so the first check also keeps the modulo from dividing by
// 0. With 1,880 looping bytes, offset 3,700 starts at 1,820 and yields at most 60 bytes; the
// caller reads on from 3,760.
octet_view stream_content::read(std::uint64_t offset, std::uint64_t wanted) const {
  if (offset >= end()) return {};
  const std::uint64_t start = offset % size();
  return octet_view(stream_.content)
      .subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(std::min(wanted, size() - start)));
}

std::optional<splice_point> stream_content::splice_to(const stream_content& other, std::uint64_t from) const {
  if (key_frames_.empty()) return std::nullopt;
  const std::uint64_t first_lap = stream_.loop ? from / size() : 0;
  // The rest of this lap and the whole of the next cover every key frame at least once. With
  // 10,000 bytes, key frames at 0 and 5,000 and a start at 23,000, lap 2 skips 20,000 and tries
  // 25,000, then lap 3 tries 30,000.
  const std::uint64_t last_lap = stream_.loop ? first_lap + 1 : 0;
  for (std::uint64_t lap = first_lap; lap <= last_lap; ++lap) {
    for (const key_frame& frame : key_frames_) {
      const std::uint64_t offset = lap * size() + frame.offset;
      if (offset < from) continue;
      const auto twin = std::ranges::find(other.key_frames_, frame.pts, &key_frame::pts);
      if (twin != other.key_frames_.end()) return splice_point{offset, twin->offset, frame.pts};
    }
  }
  return std::nullopt;
}

stream_description stream_content::describe(std::size_t payload_size, bool high_rate) const {
  stream_description description{.bitrate = bitrate_,
                                 .packet_rate = packet_rate(payload_size, high_rate),
                                 .payload_size = stream_.names_segment_size ? payload_size : 0,
                                 .flags = flags(high_rate)};
  if (stream_.on_demand && stream_.names_size) {
    // Rounds to the nearest second, but not below 1: 3,000,000 bytes at 10,000,000 bit/s last 2.4
    // s, and (24,000,000 + 5,000,000) / 10,000,000 gives 2.
    const auto seconds = static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (size() * 8 + bitrate_ / 2) / bitrate_));
    description.file = {.duration_s = stream_.duration_s.value_or(seconds),
                        .length = stream_.named_length.value_or(size())};
  }
  return description;
}

// The receiver sizes its window by this, so it has a quarter to spare.
std::uint32_t stream_content::packet_rate(std::size_t payload_size, bool high_rate) const {
  // At 10,000,000 bit/s with payloads of 1,316 bytes, this is 949 packets per second, raised to
  // 1,186. The payload size must not be 0.
  const std::uint64_t rate = sending_bitrate() / 8 / payload_size * 5 / 4;
  const std::uint64_t lowest = high_rate ? highest_ordinary_packet_rate : lowest_packet_rate;
  return stream_.declared_packet_rate.value_or(static_cast<std::uint32_t>(std::max(rate, lowest)));
}

std::uint8_t stream_content::flags(bool high_rate) const {
  // A live stream at high rate gets 0x0A, and on-demand content sought by percentage 0x06.
  // Declared flags replace the whole byte instead of adding to it.
  std::uint8_t flags = 0;
  if (!stream_.on_demand || stream_.seek_by_percent) flags |= stream_flag::timed;
  if (stream_.on_demand) flags |= stream_flag::on_demand;
  if (high_rate) flags |= stream_flag::high_rate;
  return stream_.declared_flags.value_or(flags);
}

}  // namespace ulvo::testing::sending
