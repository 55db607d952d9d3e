// Where the last datagram sent lies by the program's clock, where it or one sent right before it carries the PCR that
// its mark counts from, as its member had them in a row: what a member delivered after its own copy of it lies after
// it, whatever the member lost between. Used by the stitcher under the level's lock.
#pragma once

#include <cstdint>
#include <optional>

#include "failover/merging/sent_history.h"

namespace ulvo {

struct sent_clock {
  std::uint16_t clock_pid = 0;
  std::int64_t pcr = 0;          // At 27 MHz.
  std::int64_t bytes_after = 0;  // From the end of the PCR's packet to the end of the datagram.
  // The place_tag of its fingerprint: a datagram whose member's latest before it that told a place has this tag came
  // after the member's copy of it.
  std::uint32_t place = 0;
};

// Nothing where the last datagram sent did not tell a place, where the PCR that its mark counts from is not in it nor
// in those that its member delivered right before it, in a row, and that went out in a row, the first of them perhaps
// from another member whose datagram its member had its own copy of (see sent_history::run_of_its_member_back), as
// where the mark was counted over its member's losses, or where something went out after it without a mark.
std::optional<sent_clock> clock_of_last_sent(const sent_history& sent);

}  // namespace ulvo
