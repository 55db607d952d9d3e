/*
 * Restores a missing packet by XORing a parity packet with the other members of its column or row.
 * repair_block() runs use_up() over the block's parity, which counts the missing members and calls
 * fec_proc() when there is exactly one. fec_proc() feeds an xor_sum, checks that the outcome is
 * believable and writes a new RTP header. The result goes back into the ring, where the next
 * parity packet finds it as an ordinary member.
 */
#include "recovery/pro_mpeg/xor_repair.h"

#include <algorithm>
#include <functional>

#include "foundation/log/log.h"
#include "recovery/order/wrapped_distance.h"
#include "wire/byte_writer.h"
#include "wire/rtp_header.h"

namespace ulvo::pro_mpeg {
namespace {

// The XOR of one parity packet and the members of its column or row that are at hand.
class xor_sum {
 public:
  // `payload` is zeroed.
  xor_sum(const parity_packet& parity, uint16_t missing, byte_span payload)
      : parity_(parity),
        missing_(missing),
        payload_(payload),
        length_(parity.length_recovery),
        timestamp_(parity.timestamp_recovery),
        payload_type_(parity.payload_type_recovery) {}

  bool add_payload(byte_view payload) {
    // Checked before the XOR, which would otherwise write past the end of the buffer.
    if (payload.size() > payload_.size()) return false;
    std::ranges::transform(payload, payload_, payload_.begin(), std::bit_xor<uint8_t>());
    longest_ = std::max(longest_, payload.size());
    return true;
  }

  bool add_member(byte_view packet) {
    if (packet.size() < parity_.rtp_header_size) return false;
    const RTP_header header(packet);
    const byte_view payload = packet.subspan(parity_.rtp_header_size);
    // Lengths are those of the payloads, without RTP headers. For payloads of 1316, 1316 and 188
    // bytes the parity carries 188; if the last is missing, 188 ^ 1316 ^ 1316 gives 188 again.
    length_ ^= payload.size();
    timestamp_ ^= header.timestamp;
    payload_type_ ^= header.payload_type;
    // Members come in ascending order, so overwriting latest_ leaves the last one, while earliest_
    // keeps the first.
    if (distance16(header.sequence, missing_) > 0) {
      latest_ = packet;
    } else if (earliest_.empty()) {
      earliest_ = packet;
    }
    return add_payload(payload);
  }

  // XOR cannot tell when parity and members do not belong together, but length and timestamp mostly do.
  bool is_plausible() const {
    // No payload can be longer than the longest one added. This also keeps the size that finish()
    // sets within the buffer, as add_payload() has bounded longest_.
    if (length_ == 0 || length_ > longest_) {
      ULVO_LOG_INFO(log_module::fec) << "pro_mpeg_receiver_fec::fec_proc bad fec recovery size. length=" << length_;
      return false;
    }
    // If the missing packet is the first or last member, it has no neighbour on that side. Its own
    // timestamp then stands in, which makes that half of the check pass. Equal timestamps are
    // accepted.
    const uint32_t first = earliest_.empty() ? timestamp_ : rtp_get_timestamp(earliest_);
    const uint32_t last = latest_.empty() ? timestamp_ : rtp_get_timestamp(latest_);
    if (wrapped_distance(timestamp_, first, 32) < 0 || wrapped_distance(timestamp_, last, 32) > 0) {
      ULVO_LOG_INFO(log_module::fec)
          << "pro_mpeg_receiver_fec::fec_proc bad fec recovery - timestamp not in range. first_ts=" << first
          << " last_ts=" << last << " ts=" << timestamp_ << " from=" << parity_.first << " to=" << parity_.last
          << " missing=" << missing_;
      return false;
    }
    return true;
  }

  // Writes the RTP header in front of the payload.
  void finish(const buffer_ptr& packet, uint32_t ssrc) const {
    // The payload is already in place behind the fixed header. The header written has no extension
    // or CSRC list, whatever the other members had.
    packet.set_size(rtp_fixed_header_size + length_);
    byte_writer out(packet.bytes());
    out.u8(rtp_version << 6);
    out.u8(payload_type_);
    out.u16_be(missing_);
    out.u32_be(timestamp_);
    out.u32_be(ssrc);
  }

 private:
  const parity_packet& parity_;
  uint16_t missing_;
  byte_span payload_;
  size_t longest_ = 0;
  size_t length_;
  uint32_t timestamp_;
  uint8_t payload_type_;
  byte_view earliest_;  // the first member before the missing one, if there is any
  byte_view latest_;    // the last one after it
};

// Empty on failure.
buffer_ptr fec_proc(const parity_packet& parity, uint16_t missing, const rebuild_settings& settings,
                    const media_ring& ring) {
  buffer_ptr packet = make_buffer(settings.headroom + settings.max_size);
  packet.set_offset(settings.headroom);
  // The payload is accumulated here by XOR, so it has to start from zero; this also makes shorter
  // members count as padded with zeros.
  std::ranges::fill(packet.room(), uint8_t{0});

  xor_sum sum(parity, missing, packet.room().subspan(rtp_fixed_header_size));
  for (int index = 0; index < parity.count; ++index) {
    const uint16_t sequence = parity.member(index);
    if (sequence == missing || sum.add_member(ring.find(sequence))) continue;
    ULVO_LOG_INFO(log_module::fec) << "pro_mpeg_receiver_fec::fec_proc bad fec packet in position i=" << sequence
                                   << " from=" << parity.first << " to=" << parity.last
                                   << " size=" << ring.find(sequence).size() << " missing=" << missing;
    return {};
  }
  if (!sum.add_payload(parity.payload)) {
    ULVO_LOG_INFO(log_module::fec) << "pro_mpeg_receiver_fec::fec_proc bad fec recovery size. length="
                                   << parity.payload.size();
    return {};
  }
  if (!sum.is_plausible()) return {};
  sum.finish(packet, settings.ssrc);
  return packet;
}

struct needed_packets {
  int count = 0;
  uint16_t last = 0;
};

// Packets already handed on count as present, since the ring still finds their copies. `last`
// names the missing packet only when the count is 1.
needed_packets calc_num_needed_packets(const parity_packet& parity, const media_ring& ring) {
  needed_packets needed;
  for (int index = 0; index < parity.count; ++index) {
    if (ring.find(parity.member(index)).empty()) needed = {.count = needed.count + 1, .last = parity.member(index)};
  }
  return needed;
}

// True when the parity packet has done all it can. It is kept while two or more of its members are missing.
bool use_up(const parity_packet& parity, const rebuild_settings& settings, media_ring& ring) {
  const needed_packets needed = calc_num_needed_packets(parity, ring);
  if (needed.count != 1) return needed.count == 0;
  const buffer_ptr packet = fec_proc(parity, needed.last, settings, ring);
  if (packet) ring.put(needed.last, packet, /*rebuilt=*/true);
  // Used up even if the rebuild failed, so that the same parity is not tried again. Another row or
  // column may still restore the packet.
  return true;
}

}  // namespace

void repair_block(std::vector<parity_packet> parity, const rebuild_settings& settings, media_ring& ring) {
  // Each further round needs at least one parity packet to have been removed, so the loop ends. If
  // a row lacks 101 and 103, it is kept; once a column restores 101, the row can restore 103 in
  // the next round.
  while (std::erase_if(parity, [&](const parity_packet& packet) { return use_up(packet, settings, ring); }) > 0) {
  }
}

}  // namespace ulvo::pro_mpeg
