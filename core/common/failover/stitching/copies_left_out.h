// A member's copies that the merged order of the streaks leaves out, as another member's copy of each goes out in its
// place.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "failover/packets/released_datagrams.h"
#include "failover/packets/saved_buffer.h"
#include "failover/stitching/sequence_alignment.h"

namespace ulvo {

class taken_streaks;

// A member's copy of a datagram in the stitched queue that the merged order left out. `filler` tells whether it is
// filler data, which tells no place by its bytes.
struct left_out_copy {
  released_datagram copy;
  bool filler = false;
};

// Those copies tell where the member stands once the copy that went in their place has gone out: the level lets go of
// the member's copies of what was sent by what it knows of the member's latest, and filler data, which comes round
// byte for byte a few datagrams on, that the member delivered after such a copy is the next round of those bytes, not a
// copy of what went out before. The group's last check places a member by its copies of filler that the level let go
// of, as filler tells no place by its bytes (see released_datagrams.h). Of each run that a member's streak leaves out,
// the latest tells most: it is added to `noted`. `sequences` are the streaks' fingerprints, `merged` the merged order
// and `fingerprints` its own.
void note_copies_left_out(taken_streaks& taken, std::span<const sequence_alignment::sequence> sequences,
                          std::span<const saved_buffer_with_hash> merged, std::span<const std::uint64_t> fingerprints,
                          std::vector<left_out_copy>& noted);

}  // namespace ulvo
