#include "ts/psi/scte35.h"

#include <array>

#include "foundation/text/base64.h"
#include "ts/packet/crc32_mpeg2.h"
#include "ts/packet/hex_text.h"
#include "ts/packet/pcr.h"
#include "ts/packet/ts_pes.h"
#include "ts/psi/section_in_packet.h"

namespace ulvo {
namespace {

constexpr std::uint8_t splice_table_id = 0xFC;
constexpr std::uint8_t splice_insert_command = 5;
constexpr std::size_t max_bytes_before_crc = 178;

constexpr std::size_t protocol_version_offset = 3;
constexpr std::size_t pts_adjustment_offset = 4;
constexpr std::size_t command_type_offset = 13;

/// The four bits above section_length: no syntax indicator, not private, no stream access point type.
constexpr std::uint16_t plain_section_bits = 0x3000;
/// The twelve bits above splice_command_length.
constexpr std::uint32_t every_tier = 0xFFF000;

constexpr std::uint8_t encrypted_flag = 0x80;
constexpr std::uint8_t cancelled_flag = 0x80;
constexpr std::uint8_t out_of_network_flag = 0x80;
constexpr std::uint8_t program_splice_flag = 0x40;
constexpr std::uint8_t duration_flag = 0x20;
constexpr std::uint8_t immediate_flag = 0x10;
constexpr std::uint8_t time_specified_flag = 0x80;
constexpr std::uint8_t auto_return_flag = 0x80;

constexpr std::uint8_t reserved_beside_cancel = 0x7F;
constexpr std::uint8_t reserved_beside_splice_flags = 0x0F;
constexpr std::uint8_t reserved_beside_time = 0x7E;

/// Seven bits of flags and a 33-bit time.
constexpr std::size_t time_field_size = 5;

bool next_has_flag(byte_reader in, std::uint8_t flag) { return (in.u8() & flag) != 0; }

std::uint64_t read_time(byte_reader& in) { return in.big_endian<std::uint64_t, time_field_size>() % ts_clock_modulus; }

/// The section alone; empty unless it is a splice section that lies wholly in `bytes`.
byte_view whole_splice_section(byte_view bytes) {
  const section_reader header(bytes);
  if (header.table_id() != splice_table_id || header.syntax_indicator() || header.zero_bit()) return {};
  return header.is_whole() && header.size() <= ts_packet_size ? bytes.first(header.size()) : byte_view{};
}

bool is_readable(byte_view section) {
  byte_reader in = reader_at(section, protocol_version_offset);
  const std::uint8_t protocol_version = in.u8();
  const bool encrypted = (in.u8() & encrypted_flag) != 0;
  return in.ok() && protocol_version == 0 && !encrypted;
}

bool read_splice_insert(byte_reader in, scte35_splice_insert& splice) {
  if (in.u8() != splice_insert_command) return false;
  splice.splice_event_id = in.u32_be();
  if ((in.u8() & cancelled_flag) != 0) return false;

  const std::uint8_t flags = in.u8();
  splice.out_of_network = (flags & out_of_network_flag) != 0;
  if ((flags & program_splice_flag) == 0) return false;
  splice.splice_immediate = (flags & immediate_flag) != 0;

  if (!splice.splice_immediate) {
    if (next_has_flag(in, time_specified_flag)) {
      splice.splice_time = static_cast<std::int64_t>(read_time(in));
    } else {
      in.skip(1);
    }
  }
  if ((flags & duration_flag) != 0) {
    splice.auto_return = next_has_flag(in, auto_return_flag);
    splice.break_duration = read_time(in);
  }
  splice.unique_program_id = in.u16_be();
  return in.ok();
}

void write_splice_insert(byte_writer& out, const scte35_immediate_splice& splice) {
  const bool timed = splice.break_duration != 0;
  out.u32_be(splice.splice_event_id);
  out.u8(reserved_beside_cancel);
  out.u8(program_splice_flag | immediate_flag | reserved_beside_splice_flags |
         (splice.out_of_network ? out_of_network_flag : 0) | (timed ? duration_flag : 0));
  if (timed) {
    out.u8(auto_return_flag | reserved_beside_time);
    out.u32_be(splice.break_duration);
  }
  out.u16_be(splice.unique_program_id);
  out.u16_be(0);  // avail_num and avails_expected
}

}  // namespace

bool ts_make_section_packet(byte_view section, std::uint16_t pid, std::uint8_t* packet, std::uint8_t& cc) {
  if (!packet) return false;
  ts_write_header(packet, cc++, pid, true);
  byte_writer out = writer_at({packet, ts_packet_size}, ts_header_size);
  out.u8(0);  // pointer_field
  if (section.size() > max_bytes_before_crc) return false;

  out.bytes(section);
  out.u32_be(crc32_mpeg2(out.written().last(section.size())));
  out.fill(out.remaining(), ts_stuffing_byte);
  return true;
}

bool ts_make_section_packet_from_base64(std::string_view text, std::uint16_t pid, std::uint8_t* packet,
                                        std::uint8_t& cc) {
  const std::string decoded = base64_decode(text);
  return ts_make_section_packet(std::vector<std::uint8_t>(decoded.begin(), decoded.end()), pid, packet, cc);
}

bool ts_make_section_packet_from_hex(std::string_view text, std::uint16_t pid, std::uint8_t* packet, std::uint8_t& cc) {
  return ts_make_section_packet(hex_to_bytes(text), pid, packet, cc);
}

void ts_make_splice_insert_packet(const scte35_immediate_splice& splice, std::uint16_t pid, std::uint8_t* packet,
                                  std::uint8_t& cc) {
  std::array<std::uint8_t, max_bytes_before_crc> section{};
  byte_writer out(section);
  out.u8(splice_table_id);
  byte_writer section_length(out.reserve(2));
  out.fill(1 + time_field_size + 1);  // protocol_version, pts_adjustment and cw_index
  byte_writer command_length(out.reserve(3));
  out.u8(splice_insert_command);

  const std::size_t command_start = out.position();
  write_splice_insert(out, splice);
  command_length.u24_be(every_tier | static_cast<std::uint32_t>(out.position() - command_start));
  out.u16_be(0);  // descriptor_loop_length
  section_length.u16_be(plain_section_bits |
                        static_cast<std::uint16_t>(out.position() + section_crc_size - section_prefix_size));
  ts_make_section_packet(out.written(), pid, packet, cc);
}

bool scte35_parse_splice_insert(byte_view section, scte35_splice_insert& splice) {
  const byte_view whole = whole_splice_section(section);
  splice = {.section_copy{whole.begin(), whole.end()}};
  if (!is_readable(whole)) return false;

  byte_reader adjustment = reader_at(whole, pts_adjustment_offset);
  splice.pts_adjustment = read_time(adjustment);
  return read_splice_insert(reader_at(whole, command_type_offset), splice);
}

bool ts_parse_scte35_splice_insert(const std::uint8_t* packet, scte35_splice_insert& splice) {
  return ts_starts_payload_unit(packet) && scte35_parse_splice_insert(ts_section_start(packet), splice);
}

std::optional<scte35_section_place> ts_is_scte35_section_start(const std::uint8_t* packet) {
  if (!ts_starts_payload_unit(packet) || ts_has_adaptation_field(packet) || ts_get_scrambling_control(packet) != 0) {
    return std::nullopt;
  }
  const byte_view section = whole_splice_section(ts_section_start(packet));
  if (!is_readable(section) || (read_u16_be(&section[1]) & ~length_field_mask) != plain_section_bits)
    return std::nullopt;
  return scte35_section_place{
      .section_length = section_reader(section).section_length(),
      .pts_adjustment_offset = static_cast<std::size_t>(section.data() - packet) + pts_adjustment_offset};
}

}  // namespace ulvo
