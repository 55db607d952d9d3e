// Decides whose RTP an input follows. Nothing tells a sender apart from anyone else who knows the port, so a sender is
// taken only once a few of its packets have come in sequence with transport stream in them, and the packets it sent
// meanwhile are held, to be handed on when it is taken: a loss or a swap among them is left to the repair behind. A
// taken sender that falls silent for longer than the latency gives way to another that sends in this way. Transport
// stream is needed of every packet: anything else would reach the reader as stream data.
//
// A sender whose address is rebound, as by a NAT, goes on from another port of the same host with the same SSRC and the
// next sequence numbers, and is followed there at once. Another program on that host that knew both could do the same,
// so the port it came from stays watched: if the stream goes on there, it was no move, the stream returns to that port
// and no further move is followed until another sender is taken. A few packets from there that lie a little behind the
// first from the new port were sent before the move and held up on the way, or resent: they are let through, and the
// stream stays.
//
// Parity packets of SMPTE 2022-1 come from other ports and carry no stream, but what they rebuild goes into it, so only
// the followed sender's host may send them. It is used under the source's lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "inputs/udp/input_datagram.h"
#include "wire/rtp_header.h"

namespace ulvo {

// An empty payload is none.
bool is_ts_payload(byte_view payload);

class rtp_sender_gate {
 public:
  // Each one ahead of those before it, with no more than max_sequence_step between them.
  static constexpr std::size_t packets_to_take_a_sender = 3;
  static constexpr std::int32_t max_sequence_step = 64;
  // Of the packets sent before a move, those that may still come from the port it left.
  static constexpr std::size_t max_late_after_move = 4;
  // Of each sender that is not taken yet; beyond that the oldest go.
  static constexpr std::size_t max_held = 16;
  static constexpr std::size_t max_candidates = 4;
  // The least silence after which another sender may be taken, however short the latency. A transport stream carries
  // a clock reference at least every 100 ms, so a sender that has sent nothing for this long has stopped, while with a
  // latency of a few milliseconds, or none, a stranger could take the stream between two packets.
  static constexpr std::int64_t min_silence_ms = 500;

  // What `datagram` lets through, in the order of arrival: nothing, itself, or, when it makes its sender the one that
  // is followed, the packets that the sender sent before it, and then itself. Valid until the next call. `header` is
  // that of a packet that the RTP checks have passed; `silence_ms` is how long the followed sender must have been
  // silent for another to be taken, and no less than min_silence_ms is used. The count of what was dropped grows by one
  // for a dropped packet.
  std::span<const input_datagram> admit(const input_datagram& datagram, const RTP_header& header,
                                        std::int64_t silence_ms);

  // Whether a parity packet from `origin` may be used: it comes from the followed sender's host, on any port, or no
  // sender is taken yet, when there is nothing for it to repair. A refused one counts as dropped.
  bool admit_parity(const udp_endpoint& origin);

  enum class change { none, taken, moved };
  // What the last call of admit did to the sender that is followed.
  change last_change() const { return change_; }

  // The sender that is followed.
  const std::optional<udp_endpoint>& sender() const { return sender_; }
  // Packets that came from another sender and never were handed on, or that held no transport stream, and parity from
  // another host.
  std::uint64_t dropped() const { return dropped_; }
  // Back to waiting for a sender, as after a start.
  void reset();

 private:
  struct candidate {
    udp_endpoint origin;
    std::uint32_t ssrc = 0;
    std::uint16_t highest_sequence = 0;
    std::size_t in_sequence = 0;  // Of the packets held, those that came ahead of all before them.
    std::int64_t last_ms = 0;
    std::size_t held = 0;
    std::array<input_datagram, max_held> packets;
  };

  void note_followed(const RTP_header& header);
  bool moves_here(const input_datagram& datagram, const RTP_header& header) const;
  void move_to(const udp_endpoint& origin, const RTP_header& header, std::int64_t arrival_ms);
  candidate& candidate_for(const udp_endpoint& origin, std::int64_t now_ms);
  void drop(candidate& sender, std::size_t count);
  std::span<const input_datagram> take(candidate& sender);

  std::optional<udp_endpoint> sender_;
  std::int64_t sender_last_ms_ = 0;
  std::uint32_t sender_ssrc_ = 0;
  std::uint16_t sender_highest_sequence_ = 0;  // of its packets with that SSRC
  std::optional<udp_endpoint> moved_from_;
  std::uint16_t moved_first_sequence_ = 0;  // of the first packet from the port it moved to
  std::size_t late_after_move_ = 0;
  bool moves_allowed_ = true;
  change change_ = change::none;
  std::array<candidate, max_candidates> candidates_;
  std::size_t candidate_count_ = 0;
  std::array<input_datagram, max_held> out_;
  std::size_t out_count_ = 0;
  std::uint64_t dropped_ = 0;
};

}  // namespace ulvo
