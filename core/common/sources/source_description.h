// What a sender has announced about its stream and about itself.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/messages/stream_blocks.h"

namespace ulvo {

// The bits of source_info::stream_flags.
namespace stream_flag {
inline constexpr std::uint8_t transport_stream = 0x02;
inline constexpr std::uint8_t on_demand = 0x04;
inline constexpr std::uint8_t high_packet_rate = 0x08;
}  // namespace stream_flag

struct sender_identity {
  std::uint32_t application_number = 0;
  std::uint32_t application_type = 0;
  std::uint16_t build = 0;
  std::string brand;
};

struct source_description {
  source_info info;
  // Each of these three keeps its defaults unless `info` announces it.
  source_extra extra;
  pair_block duration;
  position_block position;
  reply_value protocol{.protocol_version = 2};
  sender_identity sender;
  std::string address;
};

}  // namespace ulvo
