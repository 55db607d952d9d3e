/*
 * Keeps a PAT as a map from program number to PMT PID and can rebuild the collected section with
 * other programs. The rebuild reuses the collected header, and a flag then decides which packets
 * are handed out.
 */
#include "ts/psi/pat_section.h"

#include <utility>

#include "ts/psi/pat_view.h"

namespace ulvo {

std::optional<std::uint16_t> pat_section::get_pmt_pid(std::size_t n) const {
  for (const auto& [number, pid] : programs_) {
    // The count drops only for entries that qualify, in order of program number. With {0:16,
    // 1:256, 2:0, 3:257}, n = 1 gives 257.
    if (number != 0 && pid != 0 && n-- == 0) return pid;
  }
  return std::nullopt;
}

rebuild_status pat_section::prepare_custom_packets(const program_map& programs) {
  // Set before the section check, so get_packets turns to the rebuilt packets even after
  // no_section.
  has_custom_programs_ = !programs.empty();
  clear_rebuilt_packets();
  if (!holds_parsed_section()) return rebuild_status::no_section;

  const byte_view header = complete_section().first(header_size());
  std::vector<std::uint8_t> section(header.begin(), header.end());
  for (const auto& [number, pid] : programs) pat_append_entry(section, {.program_number = number, .pmt_pid = pid});
  return publish_rebuilt(std::move(section), ts_pat_pid);
}

std::span<ts_packet> pat_section::get_packets() {
  return has_custom_programs_ ? rebuilt_packets() : ts_section::get_packets();
}

void pat_section::reset() {
  psi_table::reset();
  has_custom_programs_ = false;
}

section_status pat_section::check_table(const section_reader& header) const {
  return header.table_id() == pat_table_id ? section_status::complete : section_status::wrong_table;
}

std::uint32_t pat_section::table_identity(byte_view section) const { return pat_reader(section).transport_stream_id(); }

bool pat_section::parse(byte_view section) {
  const pat_reader pat(section);
  for (std::size_t index = 0; const auto entry = pat.entry(index); ++index) {
    // A program number listed twice keeps its last PID.
    programs_[entry->program_number] = entry->pmt_pid;
  }
  return true;
}

}  // namespace ulvo
