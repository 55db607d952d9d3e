// The stream's rate as one member's own runs from PCR to PCR told it when it delivered a datagram, which the datagram
// carries on to the level: stitching places by the clock with it where the streaks that it aligns hold too few runs.
#pragma once

namespace ulvo {

// In bytes of transport stream per tick of the 27 MHz clock, rounded outward from what the runs measured. Only runs
// that agree within a packet over as long as the clock may run between two datagrams that it places count, and none
// that ended that long before the latest PCR that the member took, nor before the clock last went back.
struct member_rate {
  float slowest = 0;
  float fastest = 0;  // 0 where the member knows no rate.

  bool is_known() const { return fastest > 0; }
};

}  // namespace ulvo
