// Which candidate supplies a level's next packet.
#pragma once

#include "failover/merging/compound_stream_candidate_status.h"
#include "failover/merging/packet_gathering.h"
#include "failover/merging/sent_history.h"

namespace ulvo {

struct source_choice {
  compound_stream_candidate_status* source = nullptr;
  // Another candidate offers other bytes at the place of its packet, and no two agree on either: one of them
  // miscounted, and only the group's guard, which knows what each member delivered before, can tell which.
  bool place_in_doubt = false;
};

// While merging: of those that offer the earliest packet, the one that has gone longest without a loss, unless two or
// more others agree on other bytes at its place, which then go. No source when there is none.
source_choice evaluate_candidates(const level_round& round, const gathered_packets& gathered, const sent_history& sent);

// Outside merging: the previous source while it is there and connected, otherwise the best of the others, which
// becomes the previous source. Null without candidates.
compound_stream_candidate_status* select_source(const level_round& round, sent_history& sent);

// The one candidate other than the record's own whose packet lies at the record's place by its marks but holds other
// bytes; null where none or more than one does.
compound_stream_candidate_status* other_bytes_at_place_of(candidate_map& candidates, const saved_buffer& record);

// The candidate that the group is locked to; null when it is on another level.
compound_stream_candidate_status* select_locked_source(const level_round& round, std::string_view locked_id);

}  // namespace ulvo
