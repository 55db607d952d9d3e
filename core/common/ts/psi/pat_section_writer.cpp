/*
 * Builds a PAT section in memory, header first and then entries, and cuts it into packets. Writing
 * finishes a copy, so programs can still be added and the packets written again.
 */
#include "ts/psi/pat_section_writer.h"

#include <algorithm>

namespace ulvo {

pat_section_writer::pat_section_writer(const pat_section_settings& settings) : section_(section_header_size) {
  // Used only in this constructor: appending entries later may move the vector's buffer.
  pat_writer header(section_);
  header.set_table_id();
  header.set_transport_stream_id(settings.transport_stream_id);
  header.set_reserved_5();
  header.set_version(settings.version);
  header.set_current_next();
  header.set_section_number(settings.section_number);
  header.set_last_section_number(settings.last_section_number);
}

std::size_t pat_section_writer::add_programs(std::span<const pat_entry> programs) {
  const std::size_t held = (section_.size() - section_header_size) / pat_entry_size;
  // No wrap below zero: held starts at 0 and grows only by what was taken.
  const std::size_t taken = std::min(programs.size(), max_programs - held);
  for (const pat_entry& program : programs.first(taken)) pat_append_entry(section_, program);
  return taken;
}

std::size_t pat_section_writer::write_packets(unsigned first_cc) {
  // Neither step can fail with at most max_programs entries.
  std::vector<std::uint8_t> section = section_;
  finish_section(section);
  build_packets(section, ts_pat_pid, first_cc, packets_);
  return packets_.size();
}

}  // namespace ulvo
