// Holds back a primary packet whose number lies far from the stream's until the next ones follow it, by number and
// by stamp. One alone, corrupt or sent by anyone who knows the port and the SSRC, would have the filters behind give up
// all they wait for, count the gap as lost and pass it on. A sender that does jump, after a long loss or as it numbers
// afresh, loses nothing: its first packets wait for those after them. This is the probation of RFC 3550, appendix A.1.
// Used under the source's lock.
//
// That probation takes two packets in sequence, which strays do not give often, but do give: a flood of three hundred
// copies of the stream's newest header with numbers drawn at random far from it holds two that follow one another
// about once in 150 floods, with the same stamp. So a jump takes three. Replays of old packets that followed one
// another would take the stream back to their numbers, and so would copies of the stream's latest header that follow
// one another by chance: every packet of the stream after them would then be held in turn, until the one after it
// came. A jump whose stamps are no newer than the newest that the stream let through therefore needs a longer run in
// sequence still: a sender that jumps its numbering stamps what it sends after the jump later than what came before
// it. A sender that numbers and stamps afresh still gets there, a few packets later, and loses none of them.
//
// What is held is a real packet as often as a stray: the first after a long loss may have overtaken the few before it
// on a path that reorders, and a stray may come between the first two of a jump. So a held packet waits, a while,
// beside the others held: it goes on once the stream comes close to its number with stamps in their order, or once a
// run in sequence forms with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "inputs/udp/input_datagram.h"

namespace ulvo {

class sequence_jump_guard {
 public:
  // Further ahead of the highest number, or further behind it, a packet needs others close to it.
  static constexpr std::int32_t max_step_ahead = 64;
  static constexpr std::int32_t max_step_back = 1024;
  // Packets in sequence that take the stream to far numbers: stamped later than the stream, or not.
  static constexpr std::size_t newer_run = 3;
  static constexpr std::size_t older_run = 4;
  // Far packets waiting at once. After a long loss a path that reorders brings a share of the packets that follow past
  // the stream's reach before the one that brings the stream close, none of them in sequence: at 20 Mbit/s, 50 ms of
  // reordering is some 95 packets. A flood of strays pushes out the one held longest.
  static constexpr std::size_t max_held = 128;
  // Longer than any path reorders; a held packet is forgotten after it.
  static constexpr std::int64_t longest_hold_ms = 1000;

  // What `datagram` lets through, in the order of their numbers: nothing, itself, or it with packets held before.
  // Valid until the next call.
  std::span<const input_datagram> admit(const input_datagram& datagram, std::uint16_t sequence, std::uint32_t stamp);

  // For another stream, or another sender.
  void reset();

 private:
  struct held_packet {
    input_datagram datagram;
    std::uint16_t sequence = 0;
    std::uint32_t stamp = 0;
    std::uint64_t order = 0;  // of arrival
  };

  bool close_by(std::uint16_t sequence) const;
  void raise_highest(std::uint16_t sequence, std::uint32_t stamp);
  void forget_before(std::int64_t arrival_ms);
  held_packet* held_at(std::uint16_t sequence);
  void hold(const input_datagram& datagram, std::uint16_t sequence, std::uint32_t stamp);
  // The held run in sequence through `sequence`, with the stamps rising along it: its first and its length.
  std::pair<std::uint16_t, std::size_t> run_through(std::uint16_t sequence);
  void release(held_packet& packet);
  // Close to the highest number, and stamped before it if it lies behind, after it if ahead: a packet that overtook
  // others on the way, or fell behind them. One stamped against its number came from elsewhere.
  bool fits_the_stream(const held_packet& packet) const;
  // Lets through what the stream has come close to.
  void release_close_ones();
  std::span<const input_datagram> released();

  std::optional<std::uint16_t> highest_;
  std::uint32_t highest_stamp_ = 0;
  std::array<held_packet, max_held> held_{};
  std::uint64_t arrivals_ = 0;
  std::array<input_datagram, max_held + 1> out_{};
  std::array<std::uint16_t, max_held + 1> out_sequences_{};
  std::size_t out_count_ = 0;
};

}  // namespace ulvo
