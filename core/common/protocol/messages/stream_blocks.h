// The blocks in which a sender describes its stream. They follow a pull reply, a source update or a push request,
// in the order of this file; source_info announces the three after it.
#pragma once

#include <cstdint>
#include <vector>

#include "protocol/encoding/record_layout.h"

namespace ulvo {

struct source_info {
  bool has_extra = false;           // A source_extra follows.
  bool has_duration = false;        // A pair_block follows.
  bool has_content_length = false;  // A position_block follows.
  bool new_record = true;
  std::uint64_t max_bitrate = 0;   // Bit/s; 0 from a sender of the basic form.
  std::uint32_t payload_size = 0;  // Bytes of stream in each media packet.
  std::uint8_t stream_flags = 0;
  std::vector<std::uint8_t> wrapped_key;  // The content key, encrypted with the secret agreed in the pull.
  std::vector<std::uint8_t> key_iv;
  std::uint32_t max_packet_rate = 0;  // Packets per second.

  static void layout(auto& io, auto& self) {
    auto short_packet_rate = static_cast<std::uint16_t>(self.max_packet_rate);
    auto short_bitrate = saturated<std::uint32_t>(self.max_bitrate);

    io.block();
    io.flags(self.has_extra, self.has_duration, self.has_content_length, self.new_record);
    if (io.fields(short_packet_rate)) io.assume(self.max_packet_rate, short_packet_rate);
    io.fields(short_bitrate, self.payload_size, self.stream_flags, self.wrapped_key, self.key_iv);
    if (!io.extended() || !io.fields(self.max_packet_rate)) return;

    // A bitrate beyond 32 bits never travels. Peers put this product in its place, without a factor of 8.
    const std::uint64_t product = std::uint64_t{self.max_packet_rate} * self.payload_size;
    io.assume(self.max_bitrate, short_bitrate == UINT32_MAX ? product : short_bitrate);
  }
};

struct source_extra {
  std::uint16_t interval_factor = 0;
  bool has_start_sequence = false;
  bool has_first_pts = false;
  std::uint32_t start_sequence = 0;
  std::uint64_t first_pts = 0;

  static void layout(auto& io, auto& self) {
    io.block();
    io.fields(self.interval_factor);
    io.flags(self.has_start_sequence, self.has_first_pts);
    io.fields(self.start_sequence, self.first_pts);
  }
};

// The duration of on-demand content.
struct pair_block {
  static constexpr std::uint32_t unknown_duration = 0xFFFF'FFFF;

  std::uint32_t duration_s = unknown_duration;
  std::uint32_t server_value = 0;

  static void layout(auto& io, auto& self) {
    io.block();
    io.fields(self.duration_s, self.server_value);
  }
};

// The length of on-demand content, and where the transfer starts.
struct position_block {
  std::uint64_t content_length = 0;  // Bytes.
  std::uint32_t start_sequence = 0;  // Of the first packet to expect.
  std::uint32_t server_value = 0;

  static void layout(auto& io, auto& self) {
    io.block();
    io.fields(self.content_length, self.start_sequence);
    if (io.extended()) io.fields(self.server_value);
  }
};

// The last block, from senders of first_build_with_extended_replies or later.
struct reply_value {
  std::uint32_t protocol_version = 1;

  static void layout(auto& io, auto& self) {
    io.block();
    io.fields(self.protocol_version);
  }
};

}  // namespace ulvo
