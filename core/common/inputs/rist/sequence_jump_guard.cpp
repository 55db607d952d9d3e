/*
 * Sorts packets by their distance from the highest number let through: a close one passes at once,
 * a far one is held until a long enough run forms around it or the stream comes near. Either way
 * out may move the highest number, so both end by releasing the held packets that now fit. What a
 * call lets through is gathered in out_, sorted by number and returned as a view of that array,
 * which the next call overwrites.
 */
#include "inputs/rist/sequence_jump_guard.h"

#include <algorithm>

#include "recovery/order/wrapped_distance.h"

namespace ulvo {
namespace {

// Replays of older packets, one after another, come with numbers apart and stamps at random.
bool stamped_in_order(std::uint32_t earlier, std::uint32_t later) { return wrapped_distance(later, earlier, 32) >= 0; }

}  // namespace

std::span<const input_datagram> sequence_jump_guard::admit(const input_datagram& datagram, std::uint16_t sequence,
                                                           std::uint32_t stamp) {
  out_count_ = 0;
  // Done first, so that a stale packet can neither pass for a copy of this one nor help to
  // complete a run.
  forget_before(datagram.arrival_ms - longest_hold_ms);
  if (close_by(sequence)) {
    raise_highest(sequence, stamp);
    out_[0] = datagram;
    out_sequences_[0] = sequence;
    out_count_ = 1;
    release_close_ones();
    return released();
  }
  // Of two copies the first stays: a later one may be forged by anyone who saw the first.
  if (held_at(sequence) != nullptr) return {};
  hold(datagram, sequence, stamp);
  const auto [first, length] = run_through(sequence);
  // Stamps do not fall along a run, so its first one decides. With the highest number at 100,
  // packets 5000 to 5002 pass on the third if 5000 is stamped later than the stream; otherwise
  // 5003 is needed too.
  const bool later = wrapped_distance(held_at(first)->stamp, highest_stamp_, 32) > 0;
  if (length < (later ? newer_run : older_run)) return {};
  const auto last = static_cast<std::uint16_t>(first + length - 1);
  // Copied before the loop, as release empties the place and held_at no longer finds it.
  const std::uint32_t last_stamp = held_at(last)->stamp;
  for (std::size_t step = 0; step < length; ++step) release(*held_at(static_cast<std::uint16_t>(first + step)));
  // Assigned directly, since raise_highest would ignore a jump to numbers behind.
  highest_ = last;
  highest_stamp_ = last_stamp;
  release_close_ones();
  return released();
}

void sequence_jump_guard::reset() {
  // With no highest number the next packet counts as close and sets the stamp anew, so the old
  // stamp can stay.
  highest_.reset();
  for (held_packet& packet : held_) packet.datagram = {};
}

bool sequence_jump_guard::close_by(std::uint16_t sequence) const {
  if (!highest_) return true;
  const std::int32_t step = distance16(sequence, *highest_);
  // With the highest at 100, 164 passes and 165 does not; backwards the reach goes through the
  // wrap to 64612.
  return step <= max_step_ahead && step >= -max_step_back;
}

void sequence_jump_guard::raise_highest(std::uint16_t sequence, std::uint32_t stamp) {
  if (highest_ && distance16(sequence, *highest_) <= 0) return;
  highest_ = sequence;
  highest_stamp_ = stamp;
}

void sequence_jump_guard::forget_before(std::int64_t arrival_ms) {
  for (held_packet& packet : held_) {
    if (packet.datagram.buffer && packet.datagram.arrival_ms < arrival_ms) packet.datagram = {};
  }
}

sequence_jump_guard::held_packet* sequence_jump_guard::held_at(std::uint16_t sequence) {
  const auto found = std::ranges::find_if(
      held_, [sequence](const held_packet& packet) { return packet.datagram.buffer && packet.sequence == sequence; });
  return found == held_.end() ? nullptr : &*found;
}

void sequence_jump_guard::hold(const input_datagram& datagram, std::uint16_t sequence, std::uint32_t stamp) {
  // A free place, or the one held longest.
  held_packet* place = &held_.front();
  for (held_packet& packet : held_) {
    if (!packet.datagram.buffer) {
      place = &packet;
      break;
    }
    // Arrival order is a running count, so packets that came in the same millisecond still have an
    // oldest.
    if (packet.order < place->order) place = &packet;
  }
  *place = {.datagram = datagram, .sequence = sequence, .stamp = stamp, .order = ++arrivals_};
}

// The packet numbered `sequence` must already be held, as its place is read unchecked. With 10 and
// 12 held, the arrival of 11 gives first 10 and length 3, if the stamps agree; equal stamps do.
std::pair<std::uint16_t, std::size_t> sequence_jump_guard::run_through(std::uint16_t sequence) {
  std::uint16_t first = sequence;
  std::size_t length = 1;
  for (const held_packet* at = held_at(sequence);;) {
    const held_packet* before = held_at(static_cast<std::uint16_t>(first - 1));
    if (before == nullptr || !stamped_in_order(before->stamp, at->stamp)) break;
    at = before;
    --first;
    ++length;
  }
  for (const held_packet* at = held_at(sequence);;) {
    const held_packet* after = held_at(static_cast<std::uint16_t>(at->sequence + 1));
    if (after == nullptr || !stamped_in_order(at->stamp, after->stamp)) break;
    at = after;
    ++length;
  }
  return {first, length};
}

void sequence_jump_guard::release(held_packet& packet) {
  // Cannot overflow: out_ has room for all held packets and the one just admitted, and a released
  // place is empty.
  out_[out_count_] = std::move(packet.datagram);
  out_sequences_[out_count_] = packet.sequence;
  ++out_count_;
  packet.datagram = {};
}

bool sequence_jump_guard::fits_the_stream(const held_packet& packet) const {
  if (!close_by(packet.sequence)) return false;
  // Reads highest_, so it must be set before; both paths through admit see to that.
  return distance16(packet.sequence, *highest_) > 0 ? stamped_in_order(highest_stamp_, packet.stamp)
                                                    : stamped_in_order(packet.stamp, highest_stamp_);
}

void sequence_jump_guard::release_close_ones() {
  // Each release may extend the reach, so the search repeats until a pass finds nothing: from 100,
  // a held 220 is too far until 160 has gone.
  for (bool released_one = true; released_one;) {
    released_one = false;
    for (held_packet& packet : held_) {
      if (!packet.datagram.buffer || !fits_the_stream(packet)) continue;
      raise_highest(packet.sequence, packet.stamp);
      release(packet);
      released_one = true;
    }
  }
}

std::span<const input_datagram> sequence_jump_guard::released() {
  // In the order of their numbers, all close to the highest now.
  for (std::size_t at = 1; at < out_count_; ++at) {
    // Neighbours are compared by wrapped distance, so 65535 stays ahead of 0.
    for (std::size_t before = at; before > 0 && distance16(out_sequences_[before], out_sequences_[before - 1]) < 0;
         --before) {
      std::swap(out_[before], out_[before - 1]);
      std::swap(out_sequences_[before], out_sequences_[before - 1]);
    }
  }
  return {out_.data(), out_count_};
}

}  // namespace ulvo
