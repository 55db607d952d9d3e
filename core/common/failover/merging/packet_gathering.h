// The first two steps of a round: every candidate puts a packet forward, and the earliest of those is found.
#pragma once

#include <boost/container/small_vector.hpp>
#include <cstddef>
#include <cstdint>

#include "failover/candidate/stream_binary_comparator.h"
#include "failover/merging/candidate_status.h"
#include "failover/merging/sent_history.h"

namespace ulvo {

// Sets each candidate's current packet, letting go of what will not be needed. Returns how many were given up.
std::uint64_t fetch_packets_from_candidates(const level_round& round, const sent_history& sent, bool merging);

struct gathered_packets {
  // The candidates that offer the earliest classified packet.
  boost::container::small_vector<const candidate_status*, stream_binary_comparator::slot_count> earliest;
  packet_marks earliest_marks;
  std::int64_t earliest_report_time = 0;
  std::int64_t earliest_age_ms = 0;  // Since it reached the fastest candidate.

  std::size_t classified = 0;
  std::size_t unclassified = 0;
  std::size_t black_boxes = 0;
};

gathered_packets gather_packets_from_candidates(const level_round& round);

}  // namespace ulvo
