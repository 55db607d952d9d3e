/*
 * Reads and writes PAT sections in place, and takes the PMT PID straight from a packet. The
 * readers rest on program_count, which bounds every entry look-up. The writer remembers how far
 * its entries reach, because the CRC goes right behind them.
 */
#include "ts/psi/pat_view.h"

#include <algorithm>

#include "ts/psi/section_in_packet.h"

namespace ulvo {
namespace {

constexpr std::size_t entry_pid_offset = 2;
constexpr std::size_t entries_searched = 15;
// Behind the packet header and pointer field are 188 - 4 - 1 = 183 bytes. Less 8 of section header
// and 4 of CRC, 171 remain, enough for 42 entries.
constexpr std::size_t entries_in_one_packet = 42;

}  // namespace

std::size_t pat_reader::program_count() const {
  // Another table id counts as no programs, so entry() finds nothing either. The division drops a
  // cut-off last entry.
  return table_id() == pat_table_id ? body_from(section_header_size).size() / pat_entry_size : 0;
}

std::optional<pat_entry> pat_reader::entry(std::size_t index) const {
  if (index >= program_count()) return std::nullopt;
  const std::size_t offset = entry_offset(index);
  return pat_entry{.program_number = u16_at(offset), .pmt_pid = pid_at(offset + entry_pid_offset)};
}

pat_entry pat_reader::first_program() const {
  for (std::size_t index = 0; index < entries_searched; ++index) {
    // Only the number is tested: a program whose PID is 0 is still returned and ends the search.
    if (const auto found = entry(index); found && found->program_number != 0) return *found;
  }
  return {};
}

bool pat_writer::set_entry(pat_entry entry, std::size_t index) {
  if (index >= entries_in_one_packet) return false;
  set_program_number(index, entry.program_number);
  set_pmt_pid(index, entry.pmt_pid);
  return true;
}

void pat_writer::set_first_program_number(std::uint16_t number) { set_program_number(0, number); }

void pat_writer::set_first_pmt_pid(std::uint16_t pid) { set_pmt_pid(0, pid); }

void pat_writer::set_first_entry_reserved() {
  raise_bits(pat_reader::entry_offset(0) + entry_pid_offset, pid_field_reserved_bits);
}

// Write the entries through this same writer first. With index 1 the highest, the CRC lands at 8 +
// 2 * 4 = 16.
void pat_writer::set_crc(std::uint32_t crc) { writer_at(bytes(), pat_reader::entry_offset(entry_count_)).u32_be(crc); }

void pat_writer::set_program_number(std::size_t index, std::uint16_t number) {
  set_u16(pat_reader::entry_offset(index), number);
  // The maximum keeps the count when a lower index is written later.
  entry_count_ = std::max(entry_count_, index + 1);
}

void pat_writer::set_pmt_pid(std::size_t index, std::uint16_t pid) {
  set_u16(pat_reader::entry_offset(index) + entry_pid_offset, pid_with_reserved_bits(pid));
  entry_count_ = std::max(entry_count_, index + 1);
}

void pat_append_entry(std::vector<std::uint8_t>& section, pat_entry entry) {
  // Growing may move the buffer, so the writer is made afterwards and earlier views of the section
  // end here.
  section.resize(section.size() + pat_entry_size);
  byte_writer out(byte_span(section).last(pat_entry_size));
  out.u16_be(entry.program_number);
  out.u16_be(pid_with_reserved_bits(entry.pmt_pid));
}

std::uint16_t ts_pat_first_pmt_pid(const std::uint8_t* packet) {
  return ts_section_length(packet) > 0 ? pat_reader(ts_section_start(packet)).first_pmt_pid() : 0;
}

std::uint16_t ts_pat_single_section_pmt_pid(const std::uint8_t* packet) {
  // The smallest PAT with a program, give or take the last byte of its CRC.
  constexpr std::size_t least_bytes = section_header_size + pat_entry_size + section_crc_size - 1;
  const byte_view section = section_behind_pointer_field(ts_payload(packet));
  // ts_payload goes by the offset alone, so the payload flag needs its own test.
  if (!ts_has_payload(packet) || section.size() < least_bytes) return 0;

  const pat_reader pat(section);
  return pat.section_number() == 0 && pat.last_section_number() == 0 ? pat.first_pmt_pid() : 0;
}

}  // namespace ulvo
