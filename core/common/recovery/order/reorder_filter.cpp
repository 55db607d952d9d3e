/*
 * Holds packets in a ring by sequence number and releases them in order, giving up a gap once
 * enough packets have queued behind it. Each arrival is first measured for lateness, which tunes
 * the depth, and is then either passed straight through or stored. Retrieval looks at the oldest
 * held packet and asks advance_to whether it is due; that step also moves the expected number and
 * records which numbers have left. One put can make several packets due, so get has to be repeated
 * until it returns false.
 */
#include "recovery/order/reorder_filter.h"

#include <algorithm>

#include "foundation/log/log.h"

namespace ulvo {
namespace {

constexpr int max_queue_bits = 16;

}  // namespace

// The order of initialisation matters: the ring is sized from the depth's limit, and left_ from
// the ring. A limit of 103 asks for 104 entries, and the ring doubles and rounds that up to 256
// slots.
reorder_filter::reorder_filter(const reorder_settings& settings)
    : helper_(settings.helper ? settings.helper : std::make_shared<ulvo_reorder_filter_helper>(settings.progressive)),
      depth_(settings.packet_rate, settings.latency_ms, settings.initial_depth),
      queue_(depth_.limit() + 1, max_queue_bits),
      left_(queue_.capacity(), false),
      longest_hold_ms_(settings.longest_hold_ms) {
  ULVO_LOG_INFO(log_module::packets) << "reorder_filter::reorder_filter - this=" << this << " name=" << settings.name;
}

reorder_filter::~reorder_filter() {
  ULVO_LOG_INFO(log_module::packets) << "reorder_filter::~reorder_filter - this=" << this;
}

bool reorder_filter::put(const buffer_ptr& packet, int64_t arrival_ms) {
  return put_or_pass(packet, arrival_ms, /*may_pass=*/false) != arrival::refused;
}

reorder_filter::arrival reorder_filter::put_or_pass(const buffer_ptr& packet, int64_t arrival_ms, bool may_pass) {
  if (!packet) return arrival::held;
  const byte_view bytes = packet.bytes();
  ++statistics_.packets;
  statistics_.bytes += bytes.size();
  if (!helper_->is_data_packet(bytes) && !helper_->is_extra_packet(bytes)) return arrival::refused;

  const uint32_t sequence = numbering().get_sequence(bytes);
  latest_arrival_ms_ = arrival_ms;
  ULVO_LOG_DEBUG(log_module::packets) << "reorder_filter::put - this=" << this << " seq=" << sequence;
  // Asked before the packet is stored, or is_copy would find the packet itself in the ring.
  if (!is_copy(sequence)) update_order_stats(sequence, arrival_ms);
  if (may_pass && queue_.is_empty() && passes(sequence)) return arrival::passed;
  store(sequence, packet);
  return arrival::held;
}

// Does what get would do with the packet alone in the queue, unless get would hold it.
bool reorder_filter::passes(uint32_t sequence) {
  take_first(sequence);
  // Here expected_ stays at the first number, since advance_to is not run in pass-through.
  if (pass_through_) return true;
  const int32_t gap = numbering().diff(sequence, *expected_);
  // Past this check advance_to cannot refuse: the gap is zero or negative, or the depth is 0. It
  // is called to move expected_ and to record the packet as left.
  if (gap > 0 && depth_.depth() > 0) return false;
  return advance_to(sequence);
}

void reorder_filter::take_first(uint32_t sequence) {
  if (expected_) return;
  expected_ = sequence;
  ULVO_LOG_INFO(log_module::packets) << "reorder_filter::get - first;  this=" << this << " seq=" << sequence;
}

bool reorder_filter::get(buffer_ptr& packet) {
  if (queue_.is_empty()) return false;

  const uint32_t sequence = numbering().get_sequence(queue_.front().bytes());
  take_first(sequence);
  // Runs before the pop because the span is measured with this packet still in the ring. With 100
  // expected, a depth of 3 and 101 in front, a newest packet of 104 gives a span of 3 and the wait
  // goes on; 105 makes it 4, and 101 is released.
  if (!pass_through_ && !advance_to(sequence)) return false;

  packet = queue_.pop_front();
  ULVO_LOG_DEBUG(log_module::packets) << "reorder_filter::get - this=" << this << " seq=" << sequence;
  return true;
}

void reorder_filter::set_expected(uint32_t sequence) {
  put_next_ = expected_ = newest_ = sequence;
  held_since_ms_.reset();
}

std::optional<uint32_t> reorder_filter::expected_sequence() const {
  return put_next_ ? std::optional(newest_) : std::nullopt;
}

void reorder_filter::reset() {
  ULVO_LOG_DEBUG(log_module::packets) << "reorder_filter::reset - this=" << this;
  depth_.reset();
  queue_.clear();
  put_next_ = expected_ = std::nullopt;
  held_since_ms_.reset();
}

void reorder_filter::reset_statistics() {
  put_next_ = expected_ = std::nullopt;
  held_since_ms_.reset();
  statistics_ = {};
}

void reorder_filter::update_order_stats(uint32_t sequence, int64_t arrival_ms) {
  if (!put_next_) {
    put_next_ = sequence;
    ULVO_LOG_INFO(log_module::packets) << "reorder_filter::update_order_stats - this=" << this
                                       << " - first put; seq=" << sequence;
  }
  // With put_next_ at 101, packet 98 is 3 late and 101 is 0 late. Packet 103 gives -2: it adds no
  // sample, but put_next_ moves on to 104.
  const int32_t lateness = numbering().diff(*put_next_, sequence);
  if (lateness >= 0) {
    statistics_.lateness_sum += static_cast<uint32_t>(lateness);
    if (depth_.add(lateness, arrival_ms)) {
      ULVO_LOG_DEBUG(log_module::packets)
          << "reorder_filter::update_order_stats - this=" << this << " - ooo max update; new=" << depth_.depth();
    }
  }
  if (lateness <= 0) {
    newest_ = sequence;
    put_next_ = numbering().next(sequence);
  }
}

bool reorder_filter::is_copy(uint32_t sequence) const {
  if (!expected_) return false;
  const int32_t behind = numbering().diff(*expected_, sequence);
  if (behind <= 0) {
    const buffer_ptr& held = queue_.item(sequence);
    // A slot serves all numbers that are equal modulo the capacity, so finding it occupied is not
    // enough.
    return held && numbering().get_sequence(held.bytes()) == sequence;
  }
  // A number further back than left_ remembers counts as a copy, because its slot now speaks for a
  // newer number.
  return static_cast<uint32_t>(behind) > left_.size() || left_[sequence % left_.size()];
}

void reorder_filter::note_left(uint32_t sequence, bool arrived) { left_[sequence % left_.size()] = arrived; }

void reorder_filter::store(uint32_t sequence, const buffer_ptr& packet) {
  if (queue_.full()) {
    ULVO_LOG_ERROR(log_module::packets) << "reorder_filter::put - this=" << this << " overflow!";
    statistics_.overflow_drops += queue_.capacity();
    // With nothing expected, the next get starts from whichever packet is then the oldest, instead
    // of counting a gap from the old position.
    expected_.reset();
    queue_.clear();
  }

  // The first copy to come stays: a later one may be forged.
  if (const buffer_ptr& held = queue_.item(sequence); held && numbering().get_sequence(held.bytes()) == sequence) {
    ++statistics_.duplicates;
    ULVO_LOG_INFO(log_module::packets) << "reorder_filter::put - this=" << this
                                       << " duplicate data packet; seq=" << sequence;
    return;
  }
  const buffer_ptr replaced = queue_.put(sequence, packet);
  if (!replaced) return;
  const uint32_t replaced_sequence = numbering().get_sequence(replaced.bytes());
  if (distance16(replaced_sequence, sequence) != 0) {
    ULVO_LOG_INFO(log_module::packets) << "reorder_filter::put - this=" << this << " voodoo; seq=" << sequence;
  }
}

// False while the packets in front of `sequence` may still turn up.
bool reorder_filter::advance_to(uint32_t sequence) {
  const int32_t gap = numbering().diff(sequence, *expected_);
  if (gap < 0) {
    ULVO_LOG_INFO(log_module::packets) << "reorder_filter::get - reordering; very late. this=" << this
                                       << " size=" << queue_.span() << " max=" << depth_.depth() << " seq=" << sequence
                                       << " expected=" << *expected_ << " diff=" << gap;
    // A late packet is delivered without moving expected_ back. Noting it lets is_copy recognise a
    // second copy; beyond the ring's length the note would overwrite that of a newer number.
    if (static_cast<uint32_t>(-gap) <= left_.size()) note_left(sequence, true);
    return true;
  }
  if (gap > 0 && depth_.depth() > 0 && queue_.span() <= depth_.depth() && !has_held_too_long()) {
    ULVO_LOG_DEBUG(log_module::packets) << "reorder_filter::get - reordering; this=" << this
                                        << " size=" << queue_.span() << " max=" << depth_.depth();
    // Only the first refusal at a gap sets the time, so later ones do not prolong the wait.
    if (!held_since_ms_) held_since_ms_ = latest_arrival_ms_;
    return false;
  }
  held_since_ms_.reset();
  statistics_.peak_gap = std::max(statistics_.peak_gap, static_cast<uint32_t>(gap));
  statistics_.skipped += static_cast<uint32_t>(gap);
  const uint32_t given_up = std::min(static_cast<uint32_t>(gap), static_cast<uint32_t>(left_.size()));
  // With 100 expected and 103 released, this marks 100, 101 and 102 as not arrived, so that they
  // still count as late packets if they come. Without it their slots would keep the answers for
  // numbers one ring earlier.
  for (uint32_t before = given_up; before > 0; --before) note_left(numbering().add(sequence, 0 - before), false);
  note_left(sequence, true);
  expected_ = numbering().next(sequence);
  return true;
}

bool reorder_filter::has_held_too_long() const {
  // Time is that of the latest arrival, not of a clock: with a limit of 100 ms and a wait begun at
  // 5000, an arrival at 5100 ends it.
  return longest_hold_ms_ && held_since_ms_ && latest_arrival_ms_ - *held_since_ms_ >= *longest_hold_ms_;
}

}  // namespace ulvo
