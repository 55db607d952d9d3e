// Rebuilds media packets from SMPTE 2022-1 columns and rows, each of which can restore one missing member.
#pragma once

#include <cstdint>
#include <vector>

#include "recovery/pro_mpeg/media_ring.h"
#include "recovery/pro_mpeg/parity_packet.h"

namespace ulvo::pro_mpeg {

// What a rebuilt packet needs beyond what parity restores.
struct rebuild_settings {
  uint32_t headroom = 0;  // kept free in front of the packet
  uint32_t max_size = 0;
  uint32_t ssrc = 0;
};

// Puts what it can rebuild into the ring. A packet rebuilt by its row may complete a column and the other way
// round, so it goes on for as long as that helps.
void repair_block(std::vector<parity_packet> parity, const rebuild_settings& settings, media_ring& ring);

}  // namespace ulvo::pro_mpeg
