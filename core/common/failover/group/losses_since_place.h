// Whether a member lost something between its known place and a later datagram of its own, by its notes. Asked again
// and again of the same place, as of each datagram that a member hands over while a loop's round after a silence is
// not taken for late copies, so it keeps how far it has read past that place and the first loss that it found there:
// a later question reads only the notes that came since. A note is only ever added after the latest, and dropped from
// the front, so what was read stays true but for a loss whose note has since been dropped, which no longer counts.
// Used on the group's thread only.
#pragma once

#include <boost/circular_buffer.hpp>
#include <cstdint>

#include "failover/packets/arrival_log.h"
#include "foundation/code_layout.h"

namespace ulvo {

class losses_since_place {
 public:
  // Whether a note of `notes` after arrival order `place` and at or before `through` tells of a loss before it.
  // `notes` are the member's, oldest first, as it delivered them.
  bool lost_between(const boost::circular_buffer<arrival_note>& notes, std::uint64_t place, std::uint64_t through) {
    if (!read_ || place != place_) begin_at(place);
    if (first_loss_ != 0 && (notes.empty() || first_loss_ < notes.front().order)) first_loss_ = 0;
    if (first_loss_ != 0) return first_loss_ <= through;
    if (through <= read_through_) return false;
    return read_on(notes, through);
  }

 private:
  void begin_at(std::uint64_t place) {
    read_ = true;
    place_ = place;
    read_through_ = place;
    first_loss_ = 0;
  }
  ULVO_RARELY_RUN bool read_on(const boost::circular_buffer<arrival_note>& notes, std::uint64_t through);

  bool read_ = false;
  // The place read from; the notes after it, up to the order of the last read, told of no loss but at first_loss_.
  std::uint64_t place_ = 0;
  std::uint64_t read_through_ = 0;
  // The order of the first note after that place that told of a loss, where one was read and is still noted; else 0.
  std::uint64_t first_loss_ = 0;
};

}  // namespace ulvo
