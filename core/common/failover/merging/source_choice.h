// Which candidate supplies a level's next packet.
#pragma once

#include "failover/merging/compound_stream_candidate_status.h"
#include "failover/merging/packet_gathering.h"
#include "failover/merging/sent_history.h"

namespace ulvo {

// While merging: of those that offer the earliest packet, the one that has gone longest without a loss, unless two or
// more others agree on other bytes at its place, which then go. Null when there is none.
compound_stream_candidate_status* evaluate_candidates(const level_round& round, const gathered_packets& gathered,
                                                      const sent_history& sent);

// Outside merging: the previous source while it is there and connected, otherwise the best of the others, which
// becomes the previous source. Null without candidates.
compound_stream_candidate_status* select_source(const level_round& round, sent_history& sent);

// The candidate that the group is locked to; null when it is on another level.
compound_stream_candidate_status* select_locked_source(const level_round& round, std::string_view locked_id);

}  // namespace ulvo
