// What the recovery filters count. The records travel in keep-alives and reach the C API.
#pragma once

#include <cstdint>

namespace ulvo {

struct reorder_statistics {
  uint64_t packets = 0;         // every packet offered, also parity and retransmissions
  uint64_t bytes = 0;           // of those packets
  uint64_t lateness_sum = 0;    // how far, in sequence numbers, late packets were behind
  uint64_t skipped = 0;         // sequence numbers that reordering alone did not bring in
  uint64_t duplicates = 0;      // second copies of a packet that was still held
  uint64_t overflow_drops = 0;  // the ring's capacity for each overflow
  uint32_t peak_gap = 0;        // the largest run skipped at once
};

struct recovery_statistics {
  uint64_t retransmitted = 0;              // retransmissions received, useful or not
  uint32_t retransmitted_bit_rate = 0;     // over the last statistics interval
  uint32_t retransmitted_packet_rate = 0;  // likewise
  uint64_t arq_recovered = 0;              // retransmissions that filled a gap
  uint64_t lost = 0;                       // given up on for good
  uint64_t near_deadline = 0;              // requests short of time at the last request pass
  uint64_t late = 0;                       // arrived, or were rebuilt, when no longer needed
  uint64_t requested = 0;                  // sequence numbers asked for, repeats included
  uint64_t overflow_losses = 0;            // lost to a full store, or overwritten in it
  uint32_t burst_loss = 0;                 // the largest run given up on at once
  uint64_t came_anyway = 0;                // arrived by themselves after a request or a repair
  uint64_t late_duplicates = 0;            // older than the next packet to release
  uint64_t nulls_stuffed = 0;              // null datagrams signalled in place of lost packets
  uint64_t not_requested = 0;              // not asked for, for lack of credit or of room

  bool operator==(const recovery_statistics&) const = default;
};

struct fec_statistics {
  uint64_t packets = 0;      // parity packets received
  uint32_t bit_rate = 0;     // of parity packets, over the last interval
  uint32_t packet_rate = 0;  // likewise
  uint64_t recovered = 0;    // rebuilt packets that filled a gap

  bool operator==(const fec_statistics&) const = default;
};

}  // namespace ulvo
