/*
 * Reads on through a member's notes, past those already read, up to the first loss.
 */
#include "failover/group/losses_since_place.h"

#include <algorithm>

namespace ulvo {

bool losses_since_place::read_on(const boost::circular_buffer<arrival_note>& notes, std::uint64_t through) {
  // The binary search needs the notes in rising order.
  for (auto note = std::ranges::upper_bound(notes, read_through_, {}, &arrival_note::order);
       note != notes.end() && note->order <= through; ++note) {
    read_through_ = note->order;
    if (note->lost_before) {
      first_loss_ = note->order;
      return true;
    }
  }
  return false;
}

}  // namespace ulvo
