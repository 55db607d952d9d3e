// Builds the packets of one PAT section from a list of programs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ts/psi/pat_view.h"
#include "ts/psi/section_packets.h"

namespace ulvo {

struct pat_section_settings {
  std::uint16_t transport_stream_id = 0;
  std::uint8_t version = 0;
  std::uint8_t section_number = 0;
  std::uint8_t last_section_number = 0;
};

class pat_section_writer {
 public:
  static constexpr std::size_t max_programs =
      (max_section_size - section_header_size - section_crc_size) / pat_entry_size;

  explicit pat_section_writer(const pat_section_settings& settings);

  /// Appends programs until the section is full, and says how many it took.
  std::size_t add_programs(std::span<const pat_entry> programs);

  /// Gives the number of packets.
  std::size_t write_packets(unsigned first_cc);

  std::span<ts_packet> get_packets() { return {packets_.data(), packets_.size()}; }

 private:
  /// Without its length and CRC.
  std::vector<std::uint8_t> section_;
  section_packets packets_;
};

}  // namespace ulvo
