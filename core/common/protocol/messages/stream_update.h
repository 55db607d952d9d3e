// What a sender announces while a stream runs. Each is answered with a bare reply_header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/messages/message_header.h"

namespace ulvo {

// Followed by: [source_info [source_extra] [pair_block] [position_block] [reply_value]]
struct source_update_msg {
  message_header header{message_id::V2_SOURCE_UPDATE};
  bool has_source_info = false;

  static void layout(auto& io, auto& self) {
    io.header(self.header);
    io.flags(self.has_source_info);
  }
};

// Followed by: [pair_block] [position_block]
struct file_info_update_msg {
  message_header header{message_id::V2_FILE_INFO_UPDATE};
  bool has_duration = false;
  bool has_content_length = false;

  static void layout(auto& io, auto& self) {
    io.header(self.header);
    io.flags(self.has_duration, self.has_content_length);
  }
};

// A further program in the same flow. Followed by: [peer_record]
struct multiplex_add_msg {
  message_header header{message_id::V2_MULTIPLEX_ADD};
  std::string name;
  std::uint32_t program_index = 0;
  bool has_peer_record = false;

  static void layout(auto& io, auto& self) {
    io.header(self.header);
    io.fields(self.name, self.program_index);
    io.flags(self.has_peer_record);
  }
};

struct last_packet_msg {
  message_header header{message_id::V2_LAST_PACKET};
  std::uint32_t sequence = 0;

  static void layout(auto& io, auto& self) {
    io.header(self.header);
    io.fields(self.sequence);
  }
};

// Application data that the receiver only passes on.
struct custom_message_msg {
  static constexpr std::uint32_t all_programs = 0xFFFF'FFFF;

  message_header header{message_id::V2_CUSTOM_MESSAGE};
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
  std::uint32_t program_index = all_programs;

  static void layout(auto& io, auto& self) {
    io.header(self.header);
    io.fields(self.type, self.data, self.program_index);
  }
};

// Asks the client to pull again. read_whole gives nothing for one that is too short for its host.
struct repull_source_msg {
  static constexpr std::size_t text_width = 64;
  static constexpr std::uint32_t length_with_stream = 141;

  message_header header{message_id::V2_REPULL_SOURCE};
  std::string host;  // Empty for the same server.
  bool has_stream = false;
  std::string stream_name;
  std::uint8_t value = 0;

  static void layout(auto& io, auto& self) {
    io.header(self.header);
    io.disregard_length();
    io.fixed_text(self.host, text_width);
    io.assume(self.has_stream, self.header.length >= length_with_stream);
    if (!self.has_stream) return;
    io.assume(self.has_stream, io.fixed_text(self.stream_name, text_width));
    io.fields(self.value);
  }
};

}  // namespace ulvo
