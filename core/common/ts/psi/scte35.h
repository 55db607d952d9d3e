// SCTE 35 cues that fit one packet: building their packets, and reading splice_insert commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ts/packet/pes_header.h"

namespace ulvo {

/// Builds one packet from a section that is given WITHOUT its CRC, and advances `cc`, of which the low four
/// bits are sent. False for more than 178 bytes; the header is written and `cc` advanced even then.
bool ts_make_section_packet(byte_view section, std::uint16_t pid, std::uint8_t* packet, std::uint8_t& cc);
bool ts_make_section_packet_from_base64(std::string_view text, std::uint16_t pid, std::uint8_t* packet,
                                        std::uint8_t& cc);
bool ts_make_section_packet_from_hex(std::string_view text, std::uint16_t pid, std::uint8_t* packet, std::uint8_t& cc);

/// A splice of the whole program, to be made at once.
struct scte35_immediate_splice {
  std::uint32_t splice_event_id = 0;
  std::uint16_t unique_program_id = 0;
  bool out_of_network = false;
  /// At 90 kHz. When not 0, the break returns by itself after this long.
  std::uint32_t break_duration = 0;
};

void ts_make_splice_insert_packet(const scte35_immediate_splice& splice, std::uint16_t pid, std::uint8_t* packet,
                                  std::uint8_t& cc);

/// Times are at 90 kHz.
struct scte35_splice_insert {
  std::uint32_t splice_event_id = 0;
  std::uint16_t unique_program_id = 0;
  std::int64_t splice_time = no_timestamp;
  std::uint64_t break_duration = 0;
  std::uint64_t pts_adjustment = 0;
  bool out_of_network = false;
  bool auto_return = false;
  bool splice_immediate = false;
  /// Filled for every whole splice section, also when its command cannot be read.
  std::vector<std::uint8_t> section_copy;
};

/// False for other commands and for encrypted, cancelled and component splices. The CRC is not checked.
bool scte35_parse_splice_insert(byte_view section, scte35_splice_insert& splice);
bool ts_parse_scte35_splice_insert(const std::uint8_t* packet, scte35_splice_insert& splice);

struct scte35_section_place {
  std::uint16_t section_length = 0;
  /// From the start of the packet.
  std::size_t pts_adjustment_offset = 0;
};

/// Absent unless a packet without adaptation field holds a whole, unencrypted splice section.
std::optional<scte35_section_place> ts_is_scte35_section_start(const std::uint8_t* packet);

}  // namespace ulvo
