// Which RTP stream a RIST source follows, and how far that stream has come. Another stream may take over only
// after this one has been silent for a guard time.
#pragma once

#include <cstdint>
#include <optional>

#include "inputs/rist/rist_reorder_filter_helper.h"
#include "recovery/order/wrapped_distance.h"

namespace ulvo {

class stream_identity {
 public:
  enum class verdict { same_stream, new_stream, intruder };

  explicit stream_identity(std::uint32_t guard_ms) : guard_ms_(guard_ms) {}

  // Unless the packet is an intruder's, its stream is followed from now on.
  verdict admit(std::uint32_t packet_ssrc, std::int64_t arrival_ms) {
    const std::uint32_t ssrc = packet_ssrc & ~rist_retransmission_bit;
    const bool other = ssrc_ && *ssrc_ != ssrc;
    if (other && arrival_ms - last_packet_ms_ <= guard_ms_) return verdict::intruder;
    ssrc_ = ssrc;
    last_packet_ms_ = arrival_ms;
    if (other) highest_sequence_.reset();
    return other ? verdict::new_stream : verdict::same_stream;
  }

  void note_primary(std::uint16_t sequence) {
    if (!highest_sequence_) highest_sequence_ = sequence;
    const std::int32_t ahead = distance16(sequence, *highest_sequence_);
    if (ahead > 0) *highest_sequence_ += static_cast<std::uint32_t>(ahead);
  }

  // Requests are made only for numbers behind the newest primary packet; a resent packet of any other number, forged
  // or corrupt, would have the recovery filter give up all it holds.
  bool may_answer_a_request(std::uint16_t sequence) const {
    return highest_sequence_ && distance16(sequence, *highest_sequence_) < 0;
  }

  // That of the primary packets; nothing before the first.
  std::optional<std::uint32_t> ssrc() const { return ssrc_; }
  // With the count of wraps in its upper half (RFC 3550, section 6.4.1).
  std::uint32_t extended_highest_sequence() const { return highest_sequence_.value_or(0); }

 private:
  const std::int64_t guard_ms_;
  std::optional<std::uint32_t> ssrc_;
  std::int64_t last_packet_ms_ = 0;
  std::optional<std::uint32_t> highest_sequence_;
};

}  // namespace ulvo
