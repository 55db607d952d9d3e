// What the PAT, PMT and SDT readers share: they collect section after section, parse each once, and start
// afresh when the table changes. The parsed entries and the history of sections are always emptied together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ts/psi/section_history.h"
#include "ts/psi/ts_section.h"

namespace ulvo {

enum class rebuild_status {
  built = 0,
  /// No good section of the table is held.
  no_section = 1,
  section_too_long = 2,
  too_many_packets = 3,
};

class psi_table : public ts_section {
 public:
  /// Forgets the section being collected and the whole table.
  void reset() override;

  /// A caller that waits for the table acts on section_status::table_complete.
  section_status put_packet(const std::uint8_t* packet) override;

  /// Forgets the table: the sections seen, and the entries parsed from them.
  void reset_history();
  bool all_sections_received() const { return history_.all_sections_received(); }

  /// The bytes in front of the table's entries and descriptors.
  virtual std::size_t header_size() const = 0;

 protected:
  /// section_status::complete when the section belongs to this table, else the caller's answer.
  virtual section_status check_table(const section_reader& header) const = 0;
  virtual std::uint32_t table_identity(byte_view section) const = 0;
  /// Adds the entries of a section whose header and CRC are there. Its bytes live until clear_entries.
  virtual bool parse(byte_view section) = 0;
  virtual void clear_entries() = 0;

  /// Whether the collected section is a good one of this table, from which another can be derived.
  bool holds_parsed_section() const { return parsed_ && is_complete(); }

  /// Completes a section that was derived from the collected one as that section's next version.
  rebuild_status publish_rebuilt(std::vector<std::uint8_t> section, std::uint16_t pid);
  std::span<ts_packet> rebuilt_packets();
  void clear_rebuilt_packets() { rebuilt_.clear(); }

 private:
  void start_next_section();
  bool absorb(byte_view section);

  section_history history_;
  section_packets rebuilt_;
  bool parsed_ = false;
};

}  // namespace ulvo
