// What a level does while it has nothing to send: it waits, then starts afresh with whichever candidate has packets.
// As a last resort that is a black box, whose packets cannot be decoded. Used under the level's lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "failover/merging/compound_stream_candidate_status.h"
#include "failover/merging/sent_history.h"

namespace ulvo {

class stream_switcher {
 public:
  enum class advice { wait, attempt_switch, send_from_switch_source };

  advice handle_lacking_packets(const level_round& round);
  // Makes the level forget what it has sent. True when some candidate has a packet.
  bool attempt_stream_switch(const level_round& round, sent_history& sent);

  // The black box that was switched to, or null.
  compound_stream_candidate_status* switch_source(const level_round& round) const {
    return find_status(round.candidates, switch_source_);
  }

  std::int64_t time_waited_ms(std::int64_t now) const { return now - waiting_since_ms_.value_or(now); }
  void end_wait() {
    waiting_since_ms_.reset();
    lacking_since_ms_.reset();
  }

 private:
  std::optional<std::int64_t> waiting_since_ms_;
  std::string switch_source_;
  std::optional<std::int64_t> lacking_since_ms_;  // Since when the switch source has had no packet.
};

}  // namespace ulvo
