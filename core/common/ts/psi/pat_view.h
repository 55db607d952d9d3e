// Views of a program association section in memory, and the PMT PID straight from a PAT packet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "ts/psi/section_header.h"

namespace ulvo {

inline constexpr std::uint8_t pat_table_id = 0;
inline constexpr std::size_t pat_entry_size = 4;

/// Program 0 is no program: its PID is that of the network information table.
struct pat_entry {
  std::uint16_t program_number = 0;
  std::uint16_t pmt_pid = 0;
};

class pat_reader : public section_reader {
 public:
  using section_reader::section_reader;

  static constexpr std::size_t entry_offset(std::size_t index) { return section_header_size + index * pat_entry_size; }

  std::uint16_t transport_stream_id() const { return table_id_extension(); }

  /// The entries that lie both in the section and in the bytes given.
  std::size_t program_count() const;
  std::optional<pat_entry> entry(std::size_t index) const;

  /// Of the first real program among the first 15 entries; 0 when there is none.
  std::uint16_t first_pmt_pid() const { return first_program().pmt_pid; }
  std::uint16_t first_program_number() const { return first_program().program_number; }

 private:
  pat_entry first_program() const;
};

/// Writes a PAT that fits one packet, field by field.
class pat_writer : public section_writer {
 public:
  using section_writer::section_writer;

  void set_table_id() { set_u8(0, pat_table_id); }
  void set_transport_stream_id(std::uint16_t id) { set_table_id_extension(id); }

  /// False for an entry that one packet cannot hold.
  bool set_entry(pat_entry entry, std::size_t index);
  void set_first_program_number(std::uint16_t number);
  void set_first_pmt_pid(std::uint16_t pid);
  void set_first_entry_reserved();

  /// Writes the value behind the highest entry written.
  void set_crc(std::uint32_t crc);

 private:
  void set_program_number(std::size_t index, std::uint16_t number);
  void set_pmt_pid(std::size_t index, std::uint16_t pid);

  std::size_t entry_count_ = 0;
};

void pat_append_entry(std::vector<std::uint8_t>& section, pat_entry entry);

/// pat_reader::first_pmt_pid of the section that starts in the packet; 0 when none does.
std::uint16_t ts_pat_first_pmt_pid(const std::uint8_t* packet);

/// The same, but 0 unless the table has just this one section. The sync byte is not checked.
std::uint16_t ts_pat_single_section_pmt_pid(const std::uint8_t* packet);

}  // namespace ulvo
