// The first two steps of a round: every candidate puts a packet forward, and the earliest of those is found.
#pragma once

#include <boost/container/small_vector.hpp>
#include <cstddef>
#include <cstdint>

#include "failover/candidate/stream_binary_comparator.h"
#include "failover/merging/compound_stream_candidate_status.h"
#include "failover/merging/sent_history.h"

namespace ulvo {

// Sets each candidate's current packet, letting go of what will not be needed. Returns how many were given up.
std::uint64_t fetch_packets_from_candidates(const level_round& round, const sent_history& sent, bool merging);

struct gathered_packets {
  // The candidates that offer the earliest classified packet.
  boost::container::small_vector<const compound_stream_candidate_status*, stream_binary_comparator::slot_count>
      earliest;
  packet_marks earliest_marks;
  std::int64_t earliest_report_time = 0;
  std::int64_t earliest_age_ms = 0;  // Since it reached the fastest candidate.

  std::size_t classified = 0;
  std::size_t unclassified = 0;
  std::size_t black_boxes = 0;
  bool unclassified_too_early = false;  // One of the unclassified has not been held for a latency yet.
  // The latest candidate gathered with an unclassified packet. Not one whose streak waits behind a jump of the clock.
  const compound_stream_candidate_status* unclassified_source = nullptr;
};

// A candidate whose packet lies behind a jump back of the stream's clock waits while another still offers what comes
// before it.
gathered_packets gather_packets_from_candidates(const level_round& round, const sent_history& sent);

// Whether packets that belong in front of the earliest classified one may lie in another candidate's unclassified
// streak, which sending it would release.
bool may_skip_unclassified(const gathered_packets& gathered, const level_round& round, const sent_history& sent);

}  // namespace ulvo
