// The requests with which a receiver steers a running stream. V2_PAUSE, V2_RESUME and V2_P2P_STATUS have no record:
// they are a bare message_header.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/status/data_error.h"
#include "protocol/encoding/record_layout.h"
#include "protocol/messages/message_header.h"

namespace ulvo {

// Sent in either direction.
struct disconnect_msg {
  message_header header{message_id::V2_DISCONNECT};
  data_error reason = data_error::none;

  static void layout(auto& io, auto& self) {
    io.header(self.header);
    io.fields(self.reason);
  }
};

// The longer form that some peers send.
struct flagged_disconnect_msg {
  message_header header{message_id::V2_DISCONNECT};
  data_error reason = data_error::none;
  bool flag = false;

  static void layout(auto& io, auto& self) {
    io.header(self.header);
    io.fields(self.reason);
    io.flags(self.flag);
  }
};

enum class seek_mode : std::uint8_t { none = 0, byte_offset = 1, hundredths_of_percent = 3 };

struct seek_msg {
  message_header header{message_id::V2_SEEK};
  seek_mode mode = seek_mode::none;
  std::uint64_t position = 0;
  std::uint32_t ssrc = 0;  // The one the sender is to use after the seek.

  static void layout(auto& io, auto& self) {
    io.header(self.header);
    io.fields(self.mode, self.position, self.ssrc);
  }
};

// Followed by: [pair_block] [position_block]
struct seek_reply {
  reply_header header{message_id::V2_SEEK};
  bool has_duration = false;
  bool has_content_length = false;

  static void layout(auto& io, auto& self) {
    io.header(self.header);
    if (io.extended()) io.flags(self.has_duration, self.has_content_length);
  }
};

struct set_bitrate_msg {
  message_header header{message_id::V2_SET_BITRATE};
  std::uint64_t bitrate = 0;  // Bit/s.

  static void layout(auto& io, auto& self) {
    auto short_bitrate = saturated<std::uint32_t>(self.bitrate);

    io.header(self.header);
    if (io.fields(short_bitrate)) io.assume(self.bitrate, short_bitrate);
    io.fields(self.bitrate);
  }
};

struct stop_on_drop_msg {
  message_header header{message_id::V2_STOP_ON_DROP};
  std::uint32_t sequence = 0;  // Of the first packet released after the loss.

  static void layout(auto& io, auto& self) {
    io.header(self.header);
    io.fields(self.sequence);
  }
};

struct set_playrate_msg {
  message_header header{message_id::V2_SET_PLAYRATE};
  float rate = 0;  // Travels clamped to the range 0 to 1.

  static void layout(auto& io, auto& self) {
    float clamped = std::clamp(self.rate, 0.0F, 1.0F);

    io.header(self.header);
    if (io.fields(clamped)) io.assume(self.rate, clamped);
    io.constant(std::int32_t{-1});
  }
};

struct msg243 {
  message_header header{message_id::V2_MSG_243};
  std::uint64_t sync_value = 0;

  static void layout(auto& io, auto& self) {
    io.header(self.header);
    io.fields(self.sync_value);
  }
};

// Moves the connection to another rendition. Writing fails for a name longer than max_name_length.
struct migrate_request_msg {
  static constexpr std::size_t max_name_length = 1023;
  static constexpr std::uint8_t kind = 4;

  message_header header{message_id::V2_MIGRATE_REQUEST};
  std::uint32_t sequence = 0;
  bool smooth = false;
  std::uint32_t bitrate = 0;
  std::uint8_t rendition_index = 0;
  std::uint32_t ssrc = 0;  // The one the sender is to use after the migration.
  std::string name;

  static void layout(auto& io, auto& self) {
    auto terminated_size = saturated<std::uint16_t>(self.name.size() + 1);

    io.header(self.header);
    io.fields(self.sequence, self.smooth, self.bitrate, self.rendition_index, terminated_size);
    io.require(terminated_size <= max_name_length + 1);
    io.constant(kind);
    io.fields(self.ssrc);
    io.fixed_text(self.name, terminated_size);
  }
};

struct migrate_reply {
  reply_header header{message_id::V2_MIGRATE_REQUEST};
  std::uint32_t interval = 0;
  std::uint32_t bitrate = 0;
  std::uint8_t rendition_index = 0;

  static void layout(auto& io, auto& self) {
    io.header(self.header);
    io.disregard_length();
    io.fields(self.interval, self.bitrate, self.rendition_index);
  }
};

}  // namespace ulvo
