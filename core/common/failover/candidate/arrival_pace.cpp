#include "failover/candidate/arrival_pace.h"

#include <algorithm>
#include <utility>

#include "failover/packets/datagrams.h"
#include "foundation/code_layout.h"

namespace ulvo {
namespace {

constexpr packet_mark marks_per_us = marks_per_ms / 1000;
constexpr std::int64_t us_per_ms = 1000;
constexpr std::int64_t ns_per_us = 1000;

// A content mark is the PCR of its span and the bytes after the PCR's packet, to the end of the datagram.
std::int64_t bytes_after_pcr(packet_mark mark) { return static_cast<std::int64_t>(mark % marks_per_pcr_tick); }

// Stream time from one content mark to the next, negative where the second is the earlier.
std::int64_t stream_us_between(packet_mark from, packet_mark to) {
  const packet_mark ahead = ts_mark_distance(from, to);
  return ahead < ts_mark_modulus / 2 ? static_cast<std::int64_t>(ahead / marks_per_us)
                                     : -static_cast<std::int64_t>((ts_mark_modulus - ahead) / marks_per_us);
}

}  // namespace

// Every packet of the member comes through here. The branches marked unlikely, for a packet without a mark, a jump of
// the clock, a new PCR or a member that holds its packets, are laid after the common path, which then takes fewer
// lines of code.
ULVO_HOT std::int64_t arrival_pace::paced_arrival(packet_mark content_mark, std::int64_t arrival_ms,
                                                  bool follows_loss) {
  const std::int64_t arrival_us = arrival_ms * us_per_ms;
  const std::optional<std::int64_t> previous_hand_over_us = std::exchange(last_hand_over_us_, arrival_us);
  // Without a mark, as after a loss of the member's own or a jump of the clock, nothing tells how far the stream went
  // on since its last one; held, the packet keeps the spacing with which it came. Where it came far later than that,
  // the member stalled, and it counts from its last marked packet; not where the member lost packets since, for then
  // the stream went on by all it lost, as far as the spacing tells and perhaps farther: counted from the last marked
  // packet, it would lie where the other members' copies of the lost ones belong, and go out before them.
  if (content_mark == unclassified_mark) [[unlikely]] {
    lost_since_mark_ = lost_since_mark_ || follows_loss;
    if (lost_since_mark_) run_after_ms_ = no_known_run;
    // See stalled_across_jump, and below: a hold that one marked packet alone showed ends at a loss before the next
    // marked one, where the member handed over the packet after the loss apart from the one before it, not with all
    // that it held.
    const bool apart = previous_hand_over_us != arrival_us;
    if ((held_by_jump_ || (held_by_one_ && apart)) && follows_loss) held_ = held_by_jump_ = held_by_one_ = false;
    if (!held_) {
      note_unplaced_stall(arrival_us, follows_loss);
      last_given_us_ = arrival_us;
      return arrival_ms;
    }
    unplaced_stall_us_ = 0;
    const std::int64_t spaced_us = arrival_us - held_for_us_;
    return (spaced_us - *last_us_ > held_beyond_ms * us_per_ms && !lost_since_mark_ ? *last_us_
                                                                                    : std::max(*last_us_, spaced_us)) /
           us_per_ms;
  }
  const bool lost = lost_since_mark_ || follows_loss;
  lost_since_mark_ = false;
  unplaced_stall_us_ = 0;
  std::int64_t step_us = last_us_ ? stream_us_between(last_mark_, content_mark) : -1;
  if (lost) {
    run_after_ms_ = no_known_run;
  } else if (last_us_ && step_us < 0) {
    run_after_ms_ = *last_us_ / us_per_ms;
  }
  const packet_mark previous_mark = last_mark_;
  last_mark_ = content_mark;
  const bool no_run_after_jump = std::exchange(held_by_jump_, false) && !goes_on_after_jump(step_us, lost);
  if (step_us < 0 && !held_ && !lost) [[unlikely]]
    held_ = held_by_jump_ = stalled_across_jump(arrival_us);
  // It comes after a silence too long to tell a pace by, or the stream's clock jumped back behind the member's own last
  // packet, as in a loop, while the member was in step, or the one that did was no stall's.
  if (step_us > longest_step_ms * us_per_ms || !last_us_ || (step_us < 0 && !held_) || no_run_after_jump) [[unlikely]] {
    stream_clock_us_ = arrival_us + stream_lead_us_;
    held_ = false;
    last_us_ = arrival_us;
    since_in_step_us_ = 0;
    ns_per_byte_ = 0;
    last_known_ns_per_byte_ = 0;
    counted_since_pcr_us_ = 0;
    last_given_us_ = arrival_us;
    return arrival_ms;
  }
  // Across a jump back the packets that the member held still follow one another as they came, and the pace goes on
  // from where that puts this one: the stream time from the last PCR before the jump is not lost to it.
  if (step_us < 0) [[unlikely]]
    last_us_ = std::max(*last_us_, arrival_us - held_for_us_);
  step_us = std::max<std::int64_t>(step_us, 0);
  if (pcr_of_mark(content_mark) == pcr_of_mark(previous_mark)) [[likely]] {
    // The bytes between the two at the stream's rate, which a member that held them does not show by when they came.
    if (!lost && ns_per_byte_ > 0 && content_mark > previous_mark) {
      const std::int64_t by_bytes_us = bytes_after_pcr(content_mark - previous_mark) * ns_per_byte_ / ns_per_us;
      step_us = std::min(std::max<std::int64_t>(by_bytes_us, 0),
                         std::max<std::int64_t>(last_pcr_step_us_ - counted_since_pcr_us_, 0));
      counted_since_pcr_us_ += step_us;
    }
  } else {
    // From the last datagram after the PCR before, the stream went on by one datagram to the end of this one.
    const std::int64_t bytes_between_pcrs =
        bytes_after_pcr(previous_mark) + datagram_bytes - bytes_after_pcr(content_mark);
    ns_per_byte_ = !lost && step_us > 0 && bytes_between_pcrs > 0 ? step_us * ns_per_us / bytes_between_pcrs : 0;
    if (ns_per_byte_ > 0) last_known_ns_per_byte_ = ns_per_byte_;
    last_pcr_step_us_ = step_us;
    step_us = std::max<std::int64_t>(step_us - counted_since_pcr_us_, 0);
    counted_since_pcr_us_ = 0;
  }
  stream_clock_us_ += step_us;
  const std::int64_t paced_us = *last_us_ + step_us + step_us / gained_share;
  // A sender that spaces its datagrams evenly whatever they carry runs behind the stream's PCRs and ahead of them
  // again by tens of milliseconds over seconds, on every path alike. Members that lose different PCRs would take that
  // for a hold at different times, and their times of one datagram would lie as far apart as the hold; so a lateness
  // that grows no faster than such a drift does is no hold.
  since_in_step_us_ += step_us;
  const std::int64_t drift_us = std::min(since_in_step_us_ / drift_share, longest_drift_ms * us_per_ms);
  const std::int64_t held_from_us = held_ ? caught_up_ms * us_per_ms : std::max(held_beyond_ms * us_per_ms, drift_us);
  const bool same_hand_over = held_ && previous_hand_over_us == arrival_us && arrival_us > paced_us;
  const bool was_held = std::exchange(held_, arrival_us - paced_us > held_from_us || same_hand_over);
  // A packet without a PCR of its own is marked by its bytes after the member's last PCR: one that the member handed
  // over again, whose counters happen to go on from its last, as those of a datagram of one PID do once in sixteen,
  // is marked as the next, and looks like it held, where its member lost, unseen yet, what came before it. The loss
  // shows with the packet after it, in a hand-over of its own. Kept over that loss, such a hold would give the
  // member's next packet a time from before all it lost, and that one would go before the other members' copies of
  // the loss. A PCR of its own tells stream time that a copy cannot go on from, and a member that stalled shows it
  // again with its next marked packet.
  held_by_one_ = held_ && !was_held && pcr_of_mark(content_mark) == pcr_of_mark(previous_mark);
  // In step, the pace is that of its promptest packets, so that a path that slows down bit by bit is seen to.
  last_us_ = std::min(paced_us, arrival_us);
  if (held_ || arrival_us <= paced_us) since_in_step_us_ = 0;
  if (!held_) [[likely]] {
    last_given_us_ = arrival_us;
    stream_lead_us_ = stream_clock_us_ - arrival_us;
    return arrival_ms;
  }
  // Where the stream's rate is not known, marks tell stream time by the PCR alone: the packets that follow one keep
  // the spacing with which they came. A hold that grows more than that, as where the member stalls, counts from here
  // on.
  const std::int64_t hold_us = arrival_us - paced_us;
  if (step_us > 0 || !was_held || hold_us - held_for_us_ > held_beyond_ms * us_per_ms) held_for_us_ = hold_us;
  last_given_us_ = std::max(paced_us, arrival_us - held_for_us_);
  stream_lead_us_ = stream_clock_us_ - *last_given_us_;
  return *last_given_us_ / us_per_ms;
}

// The marks tell no stream time across a jump back of the clock, but right after the packet before it, with nothing
// lost between, the stream went on by one datagram: a member that hands over the first of the new run far later than
// that stalled across the jump, as one that stalls within a run does, and what it held counts from there on. Taken as
// in step, everything it held from the jump on would count as just come, and wait a latency while the others' copies
// of what follows go out, so that its copies of what they lost meanwhile come too late to go before them.
// A datagram handed over again looks the same where its member lost, unseen yet, what came before it: the loss shows
// with the next, which does not go on from it. Only a run that goes on after the jump keeps the hold.
bool arrival_pace::stalled_across_jump(std::int64_t arrival_us) {
  if (!last_given_us_ || last_known_ns_per_byte_ == 0) return false;
  const std::int64_t next_us = *last_given_us_ + datagram_bytes * last_known_ns_per_byte_ / ns_per_us;
  if (arrival_us - next_us <= held_beyond_ms * us_per_ms) return false;
  held_for_us_ = arrival_us - next_us;
  return true;
}

// The first marked packet after the one that jumped back goes on from it, by no more than a hand-over's spacing.
bool arrival_pace::goes_on_after_jump(std::int64_t step_us, bool lost) {
  return !lost && step_us >= 0 && step_us <= held_beyond_ms * us_per_ms;
}

// Right after the packet before it, the stream went on by one datagram, which the stream's last known rate tells; far
// later than that, the member stalled since.
void arrival_pace::note_unplaced_stall(std::int64_t arrival_us, bool follows_loss) {
  if (follows_loss || !last_given_us_ || last_known_ns_per_byte_ == 0) return;
  const std::int64_t beyond_us = arrival_us - *last_given_us_ - datagram_bytes * last_known_ns_per_byte_ / ns_per_us;
  if (beyond_us > held_beyond_ms * us_per_ms) unplaced_stall_us_ += beyond_us;
}

}  // namespace ulvo
