// Follows the program association table of a stream, and can rebuild it with other programs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

#include "ts/psi/psi_table.h"

namespace ulvo {

class pat_section final : public psi_table {
 public:
  /// From program_number to PMT PID.
  using program_map = std::map<std::uint16_t, std::uint16_t>;

  /// Includes program 0, the network entry, when the table has one.
  const program_map& programs() const { return programs_; }

  /// The PMT PID of the n-th program, counted from 0 and leaving out entries whose number or PID is 0.
  std::optional<std::uint16_t> get_pmt_pid(std::size_t n) const;

  /// Rebuilds the collected section with these programs. The packets are numbered from 0.
  rebuild_status prepare_custom_packets(const program_map& programs);

  /// Once programs were chosen these are the rebuilt packets, which last until the next put_packet.
  std::span<ts_packet> get_packets() override;

  void reset() override;
  std::size_t header_size() const override { return section_header_size; }

 private:
  section_status check_table(const section_reader& header) const override;
  std::uint32_t table_identity(byte_view section) const override;
  bool parse(byte_view section) override;
  void clear_entries() override { programs_.clear(); }

  program_map programs_;
  bool has_custom_programs_ = false;
};

}  // namespace ulvo
