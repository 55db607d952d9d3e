// The packets that carry one section, and the steps from a section's bytes to them.
#pragma once

#include <boost/container/static_vector.hpp>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ts/packet/ts_header.h"

namespace ulvo {

/// Enough for the longest PSI section.
inline constexpr std::size_t max_section_packets = 6;

using section_packets = boost::container::static_vector<ts_packet, max_section_packets>;

/// Gives a section that is written up to its last payload byte its length and its CRC.
/// False, and the section unchanged, when it would be longer than a PSI section may be.
bool finish_section(std::vector<std::uint8_t>& section);

/// Splits a section into packets with pointer_field 0 and stuffing. False when six packets do not hold it.
bool build_packets(byte_view section, std::uint16_t pid, unsigned first_cc, section_packets& packets);

}  // namespace ulvo
