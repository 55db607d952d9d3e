// Holds back a primary packet whose number lies far from the stream's until the next one follows it, by number and
// by stamp. One alone, corrupt or sent by anyone who knows the port and the SSRC, would have the filters behind give up
// all they wait for, count the gap as lost and pass it on. A sender that does jump, after a long loss or as it numbers
// afresh, loses nothing: its first packet waits for its second. This is the probation of RFC 3550, appendix A.1. Used
// under the source's lock.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "inputs/udp/input_datagram.h"
#include "recovery/order/wrapped_distance.h"

namespace ulvo {

class sequence_jump_guard {
 public:
  // Further ahead of the highest number, or further behind it, a packet needs a second one close to it.
  static constexpr std::int32_t max_step_ahead = 64;
  static constexpr std::int32_t max_step_back = 1024;

  // What `datagram` lets through: nothing, itself, or the packet held and then itself. Valid until the next call.
  std::span<const input_datagram> admit(const input_datagram& datagram, std::uint16_t sequence, std::uint32_t stamp) {
    out_ = {};
    const bool close_by = !highest_ || (distance16(sequence, *highest_) <= max_step_ahead &&
                                        distance16(sequence, *highest_) >= -max_step_back);
    if (close_by) {
      held_.reset();
      raise_highest(sequence);
      out_[0] = datagram;
      return {out_.data(), 1};
    }
    // Replays of older packets, one after another, come with numbers apart and stamps at random.
    if (held_ && distance16(sequence, held_sequence_) == 1 && wrapped_distance(stamp, held_stamp_, 32) >= 0) {
      out_[0] = std::move(*held_);
      out_[1] = datagram;
      held_.reset();
      highest_ = sequence;
      return {out_.data(), 2};
    }
    held_ = datagram;
    held_sequence_ = sequence;
    held_stamp_ = stamp;
    return {};
  }

  // For another stream, or another sender.
  void reset() {
    highest_.reset();
    held_.reset();
  }

 private:
  void raise_highest(std::uint16_t sequence) {
    if (!highest_ || distance16(sequence, *highest_) > 0) highest_ = sequence;
  }

  std::optional<std::uint16_t> highest_;
  std::optional<input_datagram> held_;
  std::uint16_t held_sequence_ = 0;
  std::uint32_t held_stamp_ = 0;
  std::array<input_datagram, 2> out_{};
};

}  // namespace ulvo
