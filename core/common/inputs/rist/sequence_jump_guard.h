// Holds back a primary packet whose number lies far from the stream's until the next one follows it, by number and
// by stamp. One alone, corrupt or sent by anyone who knows the port and the SSRC, would have the filters behind give up
// all they wait for, count the gap as lost and pass it on. A sender that does jump, after a long loss or as it numbers
// afresh, loses nothing: its first packet waits for its second. This is the probation of RFC 3550, appendix A.1. Used
// under the source's lock.
//
// Replays of two old packets that followed one another pass that probation too, and would take the stream back to
// their numbers: every packet of the stream after them would then be held in turn, and any stray that came before the
// next one would push it out, lost. A jump whose stamps are older than the newest that the stream let through
// therefore needs a longer run in sequence. A sender that numbers and stamps afresh still gets there, a few packets
// later, and loses none of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "inputs/udp/input_datagram.h"
#include "recovery/order/wrapped_distance.h"

namespace ulvo {

class sequence_jump_guard {
 public:
  // Further ahead of the highest number, or further behind it, a packet needs a second one close to it.
  static constexpr std::int32_t max_step_ahead = 64;
  static constexpr std::int32_t max_step_back = 1024;
  // Packets in sequence that take the stream to far numbers: stamped no older than the stream, or older.
  static constexpr std::size_t newer_run = 2;
  static constexpr std::size_t older_run = 4;

  // What `datagram` lets through: nothing, itself, or the packets held and then itself. Valid until the next call.
  std::span<const input_datagram> admit(const input_datagram& datagram, std::uint16_t sequence, std::uint32_t stamp) {
    const bool close_by = !highest_ || (distance16(sequence, *highest_) <= max_step_ahead &&
                                        distance16(sequence, *highest_) >= -max_step_back);
    if (close_by) {
      held_count_ = 0;
      raise_highest(sequence, stamp);
      held_[0] = datagram;
      return {held_.data(), 1};
    }
    // Replays of older packets, one after another, come with numbers apart and stamps at random.
    const bool follows =
        held_count_ > 0 && distance16(sequence, held_sequence_) == 1 && wrapped_distance(stamp, held_stamp_, 32) >= 0;
    if (!follows) held_count_ = 0;
    held_[held_count_++] = datagram;
    held_sequence_ = sequence;
    held_stamp_ = stamp;
    if (held_count_ == 1) run_is_older_ = wrapped_distance(stamp, highest_stamp_, 32) < 0;
    if (held_count_ < (run_is_older_ ? older_run : newer_run)) return {};
    const std::size_t released = std::exchange(held_count_, 0);
    highest_ = sequence;
    highest_stamp_ = stamp;
    return {held_.data(), released};
  }

  // For another stream, or another sender.
  void reset() {
    highest_.reset();
    held_count_ = 0;
  }

 private:
  void raise_highest(std::uint16_t sequence, std::uint32_t stamp) {
    if (highest_ && distance16(sequence, *highest_) <= 0) return;
    highest_ = sequence;
    highest_stamp_ = stamp;
  }

  std::optional<std::uint16_t> highest_;
  std::uint32_t highest_stamp_ = 0;
  // The run of far packets in sequence so far, in their order; the entries past it are stale.
  std::array<input_datagram, older_run> held_{};
  std::size_t held_count_ = 0;
  std::uint16_t held_sequence_ = 0;
  std::uint32_t held_stamp_ = 0;
  bool run_is_older_ = false;
};

}  // namespace ulvo
