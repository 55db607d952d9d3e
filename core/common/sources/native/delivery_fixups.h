// Applies a source's transport-stream fix-ups to a native packet on its way out.
#pragma once

#include <vector>

#include "sources/delivery.h"

namespace ulvo {

class data_source;

bool needs_fixups(const data_source& source, const delivery& data);

// The stream's own packet, with its PMT and PIDs rewritten, then the cues that waited to be inserted.
std::vector<delivery> apply_fixups(data_source& source, const delivery& data);

// What is delivered in place of a packet that stays lost: seven null packets.
const delivery& null_datagram();

}  // namespace ulvo
