#include "inputs/udp/rtp_sender_gate.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "network/udp/addresses.h"
#include "recovery/order/wrapped_distance.h"
#include "ts/packet/ts_header.h"

namespace ulvo {

namespace {

// A step back further than this is a restart of the numbering, not a late packet.
constexpr std::int32_t max_sequence_restart = 1024;

// Of one RIST stream: its packets and its retransmissions.
bool same_stream(std::uint32_t a, std::uint32_t b) { return ((a ^ b) & ~std::uint32_t{1}) == 0; }

}  // namespace

bool is_ts_payload(byte_view payload) { return !payload.empty() && ts_is_packet_aligned(payload); }

std::span<const input_datagram> rtp_sender_gate::admit(const input_datagram& datagram, const RTP_header& header,
                                                       std::int64_t silence_ms) {
  std::fill_n(out_.begin(), std::exchange(out_count_, 0), input_datagram{});
  change_ = change::none;
  const byte_view bytes = datagram.buffer.bytes();
  const std::optional<std::uint32_t> header_size = rtp_header_size(bytes);
  if (!header_size || !is_ts_payload(bytes.subspan(std::min<std::size_t>(*header_size, bytes.size())))) {
    ++dropped_;
    return {};
  }
  if (sender_ && same_peer(*sender_, datagram.origin)) {
    sender_last_ms_ = datagram.arrival_ms;
    note_followed(header);
    return {&datagram, 1};
  }
  if (moved_from_ && same_peer(*moved_from_, datagram.origin) && same_stream(header.ssrc, sender_ssrc_)) {
    // Sent before the move and held up on the way, or resent from there: the stream has not gone on at that port. A
    // sender that still sends there goes on behind what came from the new port too, but not for long.
    const std::int32_t behind = distance16(header.sequence, moved_first_sequence_);
    if (behind < 0 && behind >= -max_sequence_step && late_after_move_ < max_late_after_move) {
      ++late_after_move_;
      return {&datagram, 1};
    }
    moves_allowed_ = false;
    moved_from_.reset();
    move_to(datagram.origin, header, datagram.arrival_ms);
    return {&datagram, 1};
  }
  if (moves_here(datagram, header)) {
    moved_from_ = sender_;
    moved_first_sequence_ = header.sequence;
    late_after_move_ = 0;
    move_to(datagram.origin, header, datagram.arrival_ms);
    return {&datagram, 1};
  }

  candidate& sender = candidate_for(datagram.origin, datagram.arrival_ms);
  const std::int32_t step = distance16(header.sequence, sender.highest_sequence);
  const bool same_stream = sender.held > 0 && header.ssrc == sender.ssrc && std::abs(step) <= max_sequence_step;
  if (!same_stream) {
    drop(sender, sender.held);
    sender.in_sequence = 0;
  }
  if (sender.held == max_held) drop(sender, 1);
  sender.packets[sender.held++] = datagram;
  if (!same_stream || step > 0) {
    sender.highest_sequence = header.sequence;
    ++sender.in_sequence;
  }
  sender.ssrc = header.ssrc;
  sender.last_ms = datagram.arrival_ms;

  const bool followed_is_silent =
      !sender_ || datagram.arrival_ms - sender_last_ms_ > std::max(silence_ms, min_silence_ms);
  if (sender.in_sequence < packets_to_take_a_sender || !followed_is_silent) return {};
  return take(sender);
}

// A RIST sender's retransmissions carry its SSRC with the lowest bit set, and their sequence numbers are old ones.
void rtp_sender_gate::note_followed(const RTP_header& header) {
  if (!same_stream(header.ssrc, sender_ssrc_)) {
    sender_ssrc_ = header.ssrc;
    sender_highest_sequence_ = header.sequence;
    return;
  }
  const std::int32_t step = distance16(header.sequence, sender_highest_sequence_);
  if (header.ssrc == sender_ssrc_ && (step > 0 || step < -max_sequence_restart)) {
    sender_highest_sequence_ = header.sequence;
  }
}

bool rtp_sender_gate::moves_here(const input_datagram& datagram, const RTP_header& header) const {
  if (!sender_ || !moves_allowed_ || header.ssrc != sender_ssrc_) return false;
  if (!same_host(sender_->address(), datagram.origin.address())) return false;
  const std::int32_t step = distance16(header.sequence, sender_highest_sequence_);
  return step > 0 && step <= max_sequence_step;
}

void rtp_sender_gate::move_to(const udp_endpoint& origin, const RTP_header& header, std::int64_t arrival_ms) {
  sender_ = origin;
  sender_last_ms_ = arrival_ms;
  change_ = change::moved;
  note_followed(header);
}

bool rtp_sender_gate::admit_parity(const udp_endpoint& origin) {
  if (!sender_ || same_host(sender_->address(), origin.address())) return true;
  ++dropped_;
  return false;
}

void rtp_sender_gate::reset() {
  sender_.reset();
  moved_from_.reset();
  moves_allowed_ = true;
  change_ = change::none;
  std::ranges::fill(candidates_, candidate{});
  candidate_count_ = 0;
  std::ranges::fill(out_, input_datagram{});
  out_count_ = 0;
}

// One that sends from ever new ports makes room for itself by pushing out another: one that has stopped if there is
// one, or else the one that has shown the least of a stream in sequence, so that a burst of strangers with a packet
// each from ports of their own push out one another rather than a sender before its third packet; among equals, the
// one that has been quiet longest.
rtp_sender_gate::candidate& rtp_sender_gate::candidate_for(const udp_endpoint& origin, std::int64_t now_ms) {
  const auto known = std::ranges::find_if(candidates_.begin(), candidates_.begin() + candidate_count_,
                                          [&](const candidate& each) { return same_peer(each.origin, origin); });
  if (known != candidates_.begin() + candidate_count_) return *known;
  candidate& room = candidate_count_ < max_candidates
                        ? candidates_[candidate_count_++]
                        : *std::ranges::min_element(candidates_, {}, [now_ms](const candidate& each) {
                            const bool stopped = now_ms - each.last_ms > min_silence_ms;
                            return std::pair(stopped ? 0 : each.in_sequence, each.last_ms);
                          });
  drop(room, room.held);
  room.origin = origin;
  return room;
}

// The oldest first.
void rtp_sender_gate::drop(candidate& sender, std::size_t count) {
  std::shift_left(sender.packets.begin(), sender.packets.begin() + sender.held, static_cast<std::ptrdiff_t>(count));
  std::fill(sender.packets.begin() + sender.held - count, sender.packets.begin() + sender.held, input_datagram{});
  sender.held -= count;
  dropped_ += count;
}

std::span<const input_datagram> rtp_sender_gate::take(candidate& sender) {
  sender_ = sender.origin;
  sender_last_ms_ = sender.last_ms;
  sender_ssrc_ = sender.ssrc;
  sender_highest_sequence_ = sender.highest_sequence;
  moved_from_.reset();
  moves_allowed_ = true;
  change_ = change::taken;
  std::ranges::move(sender.packets, out_.begin());
  out_count_ = std::exchange(sender.held, 0);
  candidate& last = candidates_[--candidate_count_];
  if (&sender != &last) sender = std::move(last);
  last = candidate{};
  return {out_.data(), out_count_};
}

}  // namespace ulvo
