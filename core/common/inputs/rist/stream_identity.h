// Which RTP stream a RIST source follows, and how far that stream has come. Another stream may take over only
// after this one has been silent for a guard time, and only with two packets in sequence: one alone may be anyone's
// who knows the port, and the silence may be no more than the receiver's own, on a busy machine, between two
// datagrams that came one after the other. The first of the two waits, with the source, for the second.
#pragma once

#include <cstdint>
#include <optional>

#include "inputs/rist/rist_reorder_filter_helper.h"
#include "recovery/order/wrapped_distance.h"

namespace ulvo {

class stream_identity {
 public:
  // `candidate`: the first packet of another stream, to be kept until the next one decides.
  enum class verdict { same_stream, new_stream, candidate, intruder };
  // The second packet of another stream follows the first by no more than this.
  static constexpr std::int32_t max_candidate_step = 64;

  explicit stream_identity(std::uint32_t guard_ms) : guard_ms_(guard_ms) {}

  // On new_stream, the stream of the packet is followed from now on, starting with the candidate kept before it.
  verdict admit(std::uint32_t packet_ssrc, std::uint16_t sequence, std::int64_t arrival_ms) {
    const std::uint32_t ssrc = packet_ssrc & ~rist_retransmission_bit;
    if (!ssrc_ || *ssrc_ == ssrc) {
      ssrc_ = ssrc;
      last_packet_ms_ = arrival_ms;
      candidate_.reset();
      return verdict::same_stream;
    }
    if (arrival_ms - last_packet_ms_ <= guard_ms_) return verdict::intruder;
    if (!candidate_ || candidate_->ssrc != ssrc || distance16(sequence, candidate_->sequence) <= 0 ||
        distance16(sequence, candidate_->sequence) > max_candidate_step) {
      candidate_ = candidate{.ssrc = ssrc, .sequence = sequence};
      return verdict::candidate;
    }
    ssrc_ = ssrc;
    last_packet_ms_ = arrival_ms;
    highest_sequence_.reset();
    candidate_.reset();
    return verdict::new_stream;
  }

  // For packets of another sender.
  void forget_candidate() { candidate_.reset(); }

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
  struct candidate {
    std::uint32_t ssrc = 0;
    std::uint16_t sequence = 0;
  };

  const std::int64_t guard_ms_;
  std::optional<std::uint32_t> ssrc_;
  std::optional<candidate> candidate_;
  std::int64_t last_packet_ms_ = 0;
  std::optional<std::uint32_t> highest_sequence_;
};

}  // namespace ulvo
