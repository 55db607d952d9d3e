// Views of a program map section in memory, and edits of a PMT that fits one packet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "ts/psi/pmt_es_entry.h"
#include "ts/psi/section_header.h"

namespace ulvo {

inline constexpr std::uint8_t pmt_table_id = 2;
inline constexpr std::size_t pmt_pcr_pid_offset = 8;
inline constexpr std::size_t pmt_program_info_length_offset = 10;
inline constexpr std::size_t pmt_header_size = 12;

class pmt_reader : public section_reader {
 public:
  /// With `collect`, lists the program's descriptors and streams, if the section is a PMT that applies now.
  explicit pmt_reader(byte_view section, bool collect = false);

  std::uint16_t program_number() const { return table_id_extension(); }
  std::uint16_t pcr_pid() const { return pid_at(pmt_pcr_pid_offset); }
  std::uint16_t program_info_length() const { return length_at(pmt_program_info_length_offset); }
  std::size_t first_es_offset() const { return pmt_header_size + program_info_length(); }

  /// Every stream's entry; absent unless the section is whole and they fill it exactly up to the CRC.
  std::optional<std::vector<byte_view>> checked_entries() const;

  // What was collected. An index out of range gives no bytes.
  std::size_t es_count() const { return entries_.size(); }
  byte_view es_entry(std::size_t index) const { return index < es_count() ? entries_[index] : byte_view{}; }
  std::size_t descriptor_count() const { return descriptors_.size(); }
  byte_view descriptor(std::size_t index) const {
    return index < descriptor_count() ? descriptors_[index] : byte_view{};
  }

 private:
  std::vector<byte_view> entries_;
  std::vector<byte_view> descriptors_;
};

class pmt_writer : public section_writer {
 public:
  using section_writer::section_writer;

  void set_table_id() { set_u8(0, pmt_table_id); }
  void set_program_number(std::uint16_t number) { set_table_id_extension(number); }
  void clear_section_number() { set_section_number(0); }
  void clear_last_section_number() { set_last_section_number(0); }
  void set_reserved_8() { raise_bits(pmt_pcr_pid_offset, pid_field_reserved_bits); }
  void set_pcr_pid(std::uint16_t pid) { set_pid_field(pmt_pcr_pid_offset, pid); }
  void set_reserved_10() { raise_bits(pmt_program_info_length_offset, length_field_reserved_bits); }
  void set_program_info_length(std::uint16_t length);
};

/// Adds a stream without descriptors in the place of the CRC, which the caller then renews with
/// section_update_crc. False when the section might outgrow one packet, or would outgrow the writer's bytes.
bool pmt_append_es(pmt_writer writer, std::uint16_t pid, std::uint8_t stream_type);

/// Drops every other stream from the PMT in the packet. False, and the packet untouched, unless it holds a
/// whole, well-formed PMT.
bool pmt_keep_streams(std::uint8_t* packet, const std::set<std::uint16_t>& pids);

}  // namespace ulvo
