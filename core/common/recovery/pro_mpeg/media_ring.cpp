/*
 * Stores packets in a fixed ring of slots indexed by sequence number. A packet waits in its slot
 * until release() hands it over once and leaves a byte copy behind, and find() reads whichever of
 * the two is there. Both compare the full sequence number first, since numbers 4096 apart share a
 * slot.
 */
#include "recovery/pro_mpeg/media_ring.h"

#include <utility>

#include "foundation/log/log.h"

namespace ulvo::pro_mpeg {

void media_ring::put(uint16_t sequence, const buffer_ptr& packet, bool rebuilt) {
  expire(sequence);
  // 4096 divides 65536, so the wrap from 65535 to 0 simply steps from slot 4095 to slot 0.
  slot& held = slots_[sequence % size];
  held.sequence = sequence;
  held.waiting = {.packet = packet, .rebuilt = rebuilt};
}

byte_view media_ring::find(uint16_t sequence) const {
  const slot& held = slots_[sequence % size];
  if (held.sequence != sequence) return {};
  return held.waiting.packet ? byte_view(held.waiting.packet.bytes()) : byte_view(held.released_bytes);
}

media_ring::released_packet media_ring::release(uint16_t sequence) {
  slot& held = slots_[sequence % size];
  if (held.sequence != sequence || !held.waiting.packet) return {};
  const byte_view bytes = held.waiting.packet.bytes();
  held.released_bytes.assign(bytes.begin(), bytes.end());
  return std::exchange(held.waiting, {});
}

void media_ring::expire(uint16_t sequence) {
  slot& held = slots_[sequence % size];
  if (!held.sequence || held.sequence == sequence) return;
  // A rebuilt packet may belong to a number that the output has already passed, so its loss is not
  // counted.
  if (held.waiting.packet && !held.waiting.rebuilt) {
    ULVO_LOG_WARNING(log_module::fec)
        << "pro_mpeg_receiver_fec::release_data releasing without sending - internal drop. seq=" << *held.sequence
        << " i=" << sequence << " total=" << internal_drops_;
    ++internal_drops_;
  }
  held.sequence.reset();
  held.waiting = {};
}

void media_ring::clear() {
  for (slot& held : slots_) {
    held.sequence.reset();
    held.waiting = {};
  }
}

}  // namespace ulvo::pro_mpeg
