// How far a source has got in handing on its stream: it numbers the packets that go out, and knows when the sender's
// last one has passed.
//
// A live stream's packets go out under a count of their own. A download whose sender names neither the file's duration
// nor its length is read as a live stream too, by 16-bit numbers, but its segments go out under their place in the
// file, where a store or the reader puts them. Its sender numbers the first segment of a range by that segment's
// place, the offset over the segment size, so each number is placed nearest the latest one, across the wrap of its
// 16 bits. A segment lost for good then leaves its place empty, and the next one still lands on its own; the repair of
// one that the stream has passed lands behind, in its place, and what follows goes on from the latest.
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
  // What the next piece of the packet with this number goes out under.
  std::uint32_t output_sequence(std::uint32_t sequence) const {
    if (!last_place_) return output_count_;
    return *last_place_ + static_cast<std::uint32_t>(distance16(sequence, *last_place_));
  }
  // What the latest piece went out under.
  std::uint32_t last_output_sequence() const { return last_place_.value_or(output_count_ - 1); }
  // Whether pieces go out under their places in a file.
  bool places_segments() const { return last_place_.has_value(); }
  // A packet that the stream has passed: the repair of a gap of a file.
  bool is_behind(std::uint32_t sequence) const { return begun_ && distance16(sequence, last_released_) < 0; }

  // From the segment at this place of a file on, pieces go out under their place; with nothing, under the count.
  void place_from(std::optional<std::uint32_t> first_place) {
    last_place_ = first_place ? std::optional(*first_place - 1) : std::nullopt;
  }

  void note_piece(std::uint32_t sequence) {
    if (last_place_) {
      const std::uint32_t place = output_sequence(sequence);
      if (static_cast<std::int32_t>(place - *last_place_) > 0) last_place_ = place;
    }
    pieces_taken_ = pieces_taken(sequence) + 1;
    current_sequence_ = sequence;
    ++output_count_;
  }

  // Returns whether this was the sender's last packet.
  bool note_packet(std::uint32_t sequence) {
    pieces_taken_ = 0;
    if (!places_segments() || !is_behind(sequence)) last_released_ = sequence;
    begun_ = true;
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
  std::optional<std::uint32_t> last_place_;  // Of the latest piece that went out, or the one before the first.
  std::uint32_t current_sequence_ = 0;
  std::size_t pieces_taken_ = 0;
  bool begun_ = false;
  std::uint32_t last_released_ = 0;
  std::optional<std::uint32_t> awaited_last_;
};

}  // namespace ulvo
