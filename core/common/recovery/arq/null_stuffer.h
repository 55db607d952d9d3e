// Decides how many null datagrams stand in for lost packets, so that a constant-rate output keeps its rate.
#pragma once

#include <cstdint>
#include <optional>

#include "recovery/order/sequencer.h"

namespace ulvo {

struct stamped_sequence {
  uint32_t sequence = 0;
  uint32_t stamp = 0;
};

class null_stuffer {
 public:
  explicit null_stuffer(const sequencer_interface& numbering) : numbering_(numbering) {}

  // For the packets missing from `next` up to `front` that would have been stamped by `deadline`.
  uint32_t stuff_overdue(uint32_t next, stamped_sequence front, uint32_t deadline);
  // For what is left of a gap that is being given up.
  uint32_t stuff_rest(uint32_t next, uint32_t gap) const;

  void on_released(stamped_sequence packet) {
    last_released_ = packet;
    close_gap();
  }
  void close_gap() { stuffed_in_gap_ = 0; }
  uint32_t last_released_stamp() const { return last_released_ ? last_released_->stamp : 0; }
  bool has_released() const { return last_released_.has_value(); }

 private:
  const sequencer_interface& numbering_;
  std::optional<stamped_sequence> last_released_;
  uint32_t stuffed_in_gap_ = 0;
};

}  // namespace ulvo
