// What a level remembers of the packets that it has sent, so that it sends none of them again.
// Used under the level's lock.
#pragma once

#include <boost/circular_buffer.hpp>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "failover/packets/saved_buffer.h"
#include "failover/packets/stream_position.h"
#include "ts/packet/ts_cc_tracker.h"

namespace ulvo {

class sent_history {
 public:
  // The record's lateness is set.
  void note_sent(const saved_buffer& record, classification_method method);

  const packet_marks& last_marks() const { return last_position_.marks; }
  // Of the last classified packet.
  const stream_position& last_position() const { return last_position_; }
  // The candidate that supplied the last packet; outside merging, the selected one. Empty when there is none.
  const std::string& previous_source() const { return previous_source_; }
  void set_previous_source(std::string_view id) { previous_source_ = id; }

  // How many datagrams at the start of a run of fingerprints are behind us: all up to the latest one sent.
  std::size_t count_already_sent(std::span<const std::uint64_t> hashes) const;
  // Whether the record could come next without a continuity error.
  bool is_continued_by(const saved_buffer& record) const;

  void forget_datagrams() { last_datagrams_.clear(); }
  // The continuity counters stay.
  void forget_stream();

 private:
  // More than one, because the copy that is searched may have lost the very last.
  static constexpr std::size_t remembered_datagrams = 16;

  stream_position last_position_;
  boost::circular_buffer<buffer_ptr> last_datagrams_{remembered_datagrams};  // Newest first; no stuffing.
  std::string previous_source_;
  ts_cc_tracker continuity_;
};

}  // namespace ulvo
