// How far a source has got in handing on its stream: it numbers the packets that go out, and knows when the sender's
// last one has passed.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "recovery/order/wrapped_distance.h"

namespace ulvo {

class release_progress {
 public:
  // Where to go on in a packet. It is above 0 when the packet is offered again after the owner refused a piece.
  std::size_t pieces_taken(std::uint32_t sequence) const { return sequence == current_sequence_ ? pieces_taken_ : 0; }
  std::uint32_t next_output_sequence() const { return output_count_; }

  void note_piece(std::uint32_t sequence) {
    pieces_taken_ = pieces_taken(sequence) + 1;
    current_sequence_ = sequence;
    ++output_count_;
  }

  // Returns whether this was the sender's last packet.
  bool note_packet(std::uint32_t sequence) {
    pieces_taken_ = 0;
    begun_ = true;
    last_released_ = sequence;
    if (awaited_last_ != sequence) return false;
    awaited_last_.reset();
    return true;
  }

  // For a new stream or position. The output numbers go on.
  void restart() {
    pieces_taken_ = 0;
    begun_ = false;
  }
  bool has_begun() const { return begun_; }

  void await_last(std::optional<std::uint32_t> sequence) { awaited_last_ = sequence; }

  // The sender's last packet, if the stream was past it before it was announced, or it was lost.
  std::optional<std::uint32_t> take_passed_last() {
    if (!awaited_last_ || distance16(*awaited_last_, last_released_) > 0) return std::nullopt;
    return std::exchange(awaited_last_, std::nullopt);
  }

 private:
  std::uint32_t output_count_ = 0;
  std::uint32_t current_sequence_ = 0;
  std::size_t pieces_taken_ = 0;
  bool begun_ = false;
  std::uint32_t last_released_ = 0;
  std::optional<std::uint32_t> awaited_last_;
};

}  // namespace ulvo
