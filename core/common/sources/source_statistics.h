// The statistics that a source hands out.
#pragma once

#include "protocol/messages/statistics_blocks.h"
#include "recovery/statistics.h"

namespace ulvo {

struct source_statistics {
  receive_statistics receive;
  recovery_statistics recovery;
  fec_statistics fec;
};

// The sender's view of the connection, from its latest keep-alive reply.
struct remote_statistics {
  peer_connection_statistics connection;
  peer_network_statistics network;
  peer_summary_statistics summary;
};

// Takes over the counters that a reorder filter keeps.
inline void assign_reorder_counters(receive_statistics& receive, const reorder_statistics& reorder) {
  receive.packets = reorder.packets;
  receive.bytes = reorder.bytes;
  receive.lateness_sum = reorder.lateness_sum;
  receive.skipped = reorder.skipped;
  receive.duplicates = reorder.duplicates;
  receive.overflow_discards = reorder.overflow_drops;
  receive.peak_gap = reorder.peak_gap;
}

}  // namespace ulvo
