// When a member would have handed over each packet at its usual pace. A member that stalls (its thread starved, its
// socket's buffer read late) hands over all it held at once afterwards, and one whose path slows down hands over each
// packet later than the one before; to its level both look like packets that came late, or after a jump back of the
// stream's clock, though the member had been in step with the others all along. By the stream's own clock the
// packets of such a run still follow one another, and the earliest that the member could have had each is the time
// of the one before it plus the stream time between them. Between two PCRs that is the bytes between them at the rate
// that the stream had from the PCR before to the last one.
//
// The member's thread alone uses it.
#pragma once

#include <cstdint>
#include <optional>

#include "failover/packets/packet_marks.h"
#include "failover/packets/saved_buffer.h"

namespace ulvo {

class arrival_pace {
 public:
  // A packet held longer than this is given the time of its pace: a member that hands over in clumps is up to some
  // tens of milliseconds late now and then, and is taken as it comes. Once held, the member keeps its pace until it
  // hands over within `caught_up_ms` of it again, in a later hand-over: the rest of the one that ended the hold came
  // before it, the last of it as well, however near its pace.
  static constexpr std::int64_t held_beyond_ms = 100;
  static constexpr std::int64_t caught_up_ms = 25;
  // Nor is a member held that falls behind its pace by no more than a `drift_share`th of the stream time since it was
  // last in step with it, up to `longest_drift_ms`: so far the stream itself may drift against its PCRs, where its
  // sender spaces datagrams evenly whatever they carry. A member that stalls, or whose path slows down, falls behind
  // faster.
  static constexpr std::int64_t drift_share = 10;
  static constexpr std::int64_t longest_drift_ms = 250;

  // The time at which the packet counts as handed over: `arrival_ms`, or the earlier time of the member's pace where
  // it held the packet. `content_mark` is the packet's content mark, or unclassified_mark; `follows_loss` where the
  // member lost what came before it.
  std::int64_t paced_arrival(packet_mark content_mark, std::int64_t arrival_ms, bool follows_loss = false);
  // As of the last packet given: when the member had its marked packet after which the stream's clock last jumped
  // back in its order, by the pace, where it has lost nothing since; no_known_run otherwise. A jump back seen in a
  // member's own order is the jump between two datagrams of the stream, which a stall of the member's thread
  // cannot move, while a member that loses packets may pass jumps unseen.
  std::int64_t run_after_ms() const { return run_after_ms_; }
  // As of the last packet given: how long the member stalled, by the spacing of its packets, since a loss of its own
  // left it without a mark to pace them by, while the time given is still that of the hand-over. Too weak to place a
  // packet by, as the member may have lost more than the spacing shows, but a member's lateness over many packets is
  // not that of one stall.
  std::int64_t unplaced_stall_ms() const { return unplaced_stall_us_ / 1000; }
  // As of the last marked packet given: how far the stream's clock, by the member's marks, ran ahead of the times
  // given since the member's first packet. It grows as the member catches up, handing over faster than the stream runs
  // what its path held, and falls back as its lateness grows. Packets without a mark, which tell no stream time, leave
  // it as it was, for a member that cannot place its packets for a while has not fallen behind by that.
  std::int64_t stream_lead_ms() const { return stream_lead_us_ / 1000; }

 private:
  // Stream time further ahead than this is a silence of the stream, or a jump of its clock, and tells no pace.
  static constexpr std::int64_t longest_step_ms = 5'000;
  // The pace gains this share of the stream time on it, more than the drift of a sender's clock, so that the pace
  // never falls behind a member that is in step.
  static constexpr std::int64_t gained_share = 1'000;

  void note_unplaced_stall(std::int64_t arrival_us, bool follows_loss);
  bool stalled_across_jump(std::int64_t arrival_us);
  static bool goes_on_after_jump(std::int64_t step_us, bool lost);

  packet_mark last_mark_ = unclassified_mark;
  std::int64_t run_after_ms_ = no_known_run;
  std::optional<std::int64_t> last_us_;            // The pace of the last marked packet, in microseconds.
  std::optional<std::int64_t> last_given_us_;      // The time given to the last packet, marked or not.
  std::optional<std::int64_t> last_hand_over_us_;  // When the member handed over the last packet.
  std::int64_t unplaced_stall_us_ = 0;
  // The stream time that the member's marks told, counted from the time given to its first packet; where they tell
  // none, as across a jump of the clock or a silence, it goes on from there with the lead unchanged.
  std::int64_t stream_clock_us_ = 0;
  std::int64_t stream_lead_us_ = 0;
  bool held_ = false;
  bool held_by_jump_ = false;          // Held from a jump back, and no marked packet has come since.
  bool held_by_one_ = false;           // Held from the last marked packet, not before it, by its bytes alone.
  bool lost_since_mark_ = false;       // The member lost packets since its last marked one.
  std::int64_t held_for_us_ = 0;       // How long the member held the first packet after the last PCR.
  std::int64_t since_in_step_us_ = 0;  // Stream time since a marked packet came no later than its pace, or held.
  // The stream's rate between the last two PCRs, by the time of a byte; 0 while unknown. The stream time that the
  // pace has counted since the last PCR by bytes, and the time from the PCR before to that one, which it stays within.
  std::int64_t ns_per_byte_ = 0;
  std::int64_t last_known_ns_per_byte_ = 0;  // The last rate known, kept over losses.
  std::int64_t counted_since_pcr_us_ = 0;
  std::int64_t last_pcr_step_us_ = 0;
};

}  // namespace ulvo
