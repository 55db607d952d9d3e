#include "ts/psi/psi_table.h"

namespace ulvo {

void psi_table::reset() {
  start_next_section();
  reset_history();
}

section_status psi_table::put_packet(const std::uint8_t* packet) {
  if (!packet) return section_status::bad_packet;
  if (is_complete()) start_next_section();
  parsed_ = false;

  section_status status = ts_section::put_packet(packet);
  if (status == section_status::complete) status = check_table(section_reader(complete_section()));
  if (status != section_status::complete) return status;

  parsed_ = absorb(complete_section());
  if (!parsed_) {
    reset_history();
    return section_status::overflow;
  }
  return all_sections_received() ? section_status::table_complete : section_status::complete;
}

void psi_table::start_next_section() {
  ts_section::reset();
  rebuilt_.clear();
}

bool psi_table::absorb(byte_view section) {
  if (section.size() < header_size() + section_crc_size) return false;

  const std::uint32_t identity = table_identity(section);
  const section_history::verdict verdict = history_.judge(section, identity);
  if (verdict == section_history::verdict::repeated) return true;
  if (verdict == section_history::verdict::table_changed) reset_history();
  return parse(history_.remember(section, identity));
}

void psi_table::reset_history() {
  clear_entries();
  history_.reset();
}

rebuild_status psi_table::publish_rebuilt(std::vector<std::uint8_t> section, std::uint16_t pid) {
  section_writer header(section);
  header.set_version(section_reader(section).version() + 1U);
  header.set_current_next();
  if (!finish_section(section)) return rebuild_status::section_too_long;
  return build_packets(section, pid, 0, rebuilt_) ? rebuild_status::built : rebuild_status::too_many_packets;
}

std::span<ts_packet> psi_table::rebuilt_packets() { return {rebuilt_.data(), is_complete() ? rebuilt_.size() : 0}; }

}  // namespace ulvo
