// What the output passed over where a datagram went out that does not go on from the one sent before it by its
// continuity counters: the first that a member delivered after a loss of its own, which no mark places, or the first
// after stuffing with which that member went on from the last sent past a loss, placed or not. Another member
// may bring what lay between the two only afterwards, as one whose thread starved, and then no mark or time tells it
// from what follows the latest sent, for the member that sent that lost its own PCR with the rest. The counters do.
// Where that first one carries none of the PIDs of the one before, the loss shows only at the member's next datagrams
// that carry them, as they go out right after it, its member losing nothing between; and where the one before carries
// none of its PIDs, at the latest datagram sent that does.
// Used on the group's thread only; nothing of it runs for a datagram that tells its place, as nearly all do.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "failover/group/datagram_sightings.h"
#include "failover/group/recent_output.h"
#include "failover/packets/saved_buffer.h"
#include "failover/packets/stream_continuity.h"
#include "foundation/buffer/buffer_ptr.h"

namespace ulvo {

class skipped_output {
 public:
  // Where a member is known to stand (see member_placer.h): the highest of its arrival orders known to lie at or
  // before what was sent, and the position in the output that it was matched with; 0 where it is not known.
  struct known_place {
    std::uint64_t order = 0;
    std::uint64_t output = 0;
    // It is the very datagram that went out at `output`, the member's own or its copy of those bytes.
    bool exact = false;
  };

  // What was passed over is kept in mind for datagrams that reached the fastest member up to so long after the one
  // that passed over it.
  explicit skipped_output(std::int64_t kept_ms) : kept_ms_(kept_ms) {}

  // Whether the datagram, about to go out, may pass over what it does not go on from: the first that its member
  // delivered after a loss of its own, without a mark, for any other tells its place otherwise; or, with a mark or
  // without, the first but for stuffing that went out from the last sent, its member's own (`past_own_stuffing`): a
  // mark places it, but nothing that another member delivers without one from what it passed over. Either with bytes
  // that tell a place, for filler comes round.
  static bool may_pass_over(const saved_buffer& record, bool tells_place, bool past_own_stuffing) {
    return tells_place && record.arrival_order != 0 &&
           ((!record.is_placed() && record.last_after_loss == record.arrival_order) || past_own_stuffing);
  }
  // Of such a datagram, as it goes out after what `output` sent last, or, where that one carries none of its PIDs,
  // after the latest sent that carries one whose counter it breaks. Not where its bytes went out before in
  // this round (see went_out_this_round), as a late copy's that no check could tell from new bytes: what follows the
  // one before it goes on from there. A round of a loop before, they were another place's.
  void note_passing_over(const saved_buffer& record, const recent_output& output, std::uint64_t output_position);
  // Whether such a datagram went out carrying none of some PIDs of the one before it, whose counters the datagrams
  // going out next are still to tell of.
  bool awaits_counters() const { return awaited_.has_value(); }
  // Of each datagram going out while awaits_counters, before note_passing_over: where it came from the member of that
  // one, which lost nothing since, the first packet of each such PID that it carries tells whether the counters broke
  // at that place, and where one did, the output passed over what lay there. Any other ends the wait, for then the
  // output no longer goes on from that member alone.
  void note_going_out(const saved_buffer& record);
  // Whether the bytes of a datagram going out, whose sightings in the output are `out`, went out before in this round
  // of the stream: since the output's clock last went back, at `jump_back_at`, and less than half a round before,
  // where the stream is known to loop. Where the member that sent it lost the datagrams that begin a round, the
  // output's clock goes back only at the next one placed, so bytes that went out a round before still came after
  // its last jump; but within a round, the bytes that tell a place come once.
  static bool went_out_this_round(const sighting* out, std::uint64_t jump_back_at, std::int64_t shortest_round_ms) {
    return out != nullptr && out->previous != 0 && out->previous >= jump_back_at &&
           (shortest_round_ms == 0 || 2 * (out->latest_ms - out->previous_ms) < shortest_round_ms);
  }

  // Whether the record lies in what the output passed over, the latest stretch or one of the few before it, as
  // `output` tells what went out since: on a PID whose counters the datagram after that place broke, it goes on from
  // the datagram before that place, or from one that went on from there, and not from what went out last of that PID,
  // and no PID that both carry says otherwise. And it reached the fastest member no later than the datagram after that
  // place did, as far as the spread of copies tells. Where its member's order places it after that one, or after its
  // own known place, where that went out at that one or later, it is not. The counters of a PID come round every
  // sixteen packets, so what went out last may end on the same one as the datagram that it goes on from: then the
  // datagram that its member delivered right after one that dropped in there, losing nothing, lies in there too,
  // unless it has the bytes of the one that went out after that place, or the one that it goes on from is what went
  // out last. Where no datagram whose bytes the output still holds carries that PID, what went out last of it is not
  // at hand: then it counts only for its member's first after a loss of its own, right after its exact known place,
  // which lies before that stretch, and which no mark places. Nothing of its member lies between that place and it, so
  // it lies after the last sent only where its member lost all that went out since, by chance just as many of that
  // PID's packets as bring its counter round; a datagram lost costs less than one sent after a later one.
  bool lies_within(const saved_buffer& record, const recent_output& output, known_place member) const {
    return stretch_holding(record, output, member).has_value();
  }
  // Whether the record, which no mark places, is its member's first after a loss of its own that came right after its
  // exact known place, where that place is the datagram before what was passed over, and the datagram after it came
  // held by its own member's pace, so that its time tells only the earliest that its member had it; and on a PID whose
  // counters that datagram broke, the record goes on neither from the datagram before that place nor from what went
  // out last, and it reached the fastest member no later than that datagram did, as far as the spread of copies tells.
  // It lies in what was passed over, where its member lost less than the output passed over, or after the last sent,
  // where its member lost all that went out since as well: a member delivers in the stream's order, and only the
  // member's next datagrams, which come after it, could tie it to one side by their counters. Where no member's order
  // puts it after the last sent, nor its member's next that tells a place, had right after it losing nothing, it drops,
  // as a datagram lost costs less than one sent after a later one.
  bool lies_past_own_loss_at_place(const saved_buffer& record, const recent_output& output, known_place member) const;
  // Of each record that drops, this rule's or another's: where it lies in what was passed over, what follows it there
  // goes on from it.
  void note_dropped(const saved_buffer& record, const recent_output& output, known_place member) {
    if (const std::optional<std::size_t> stretch = stretch_holding(record, output, member))
      stretch_at(*stretch).go_on_from(record);
  }
  // What follows the record, which drops as lying in what the output passed over last, goes on from it there.
  void go_on_from(const saved_buffer& record) {
    if (skipped_) skipped_->go_on_from(record);
  }
  // Whether the datagram that went out after what was passed over is the last that went out, as `output` tells.
  bool ends_with_last(const recent_output& output) const;

 private:
  struct passed_over {
    // The datagram before it, or the latest that went on from that one and dropped, and then that one's member and
    // its order there.
    buffer_ptr went_on_from;
    const std::string* went_on_from_source = nullptr;
    std::uint64_t went_on_from_order = 0;
    // The PIDs whose counters the datagram after it broke, and while it is awaited, those of the datagram before it
    // that the datagram after it does not carry.
    pid_list broken;
    pid_list unseen;
    // The datagram that went out after it: its bytes, when it reached the fastest member, its member, and its order
    // there.
    buffer_ptr next;
    std::int64_t next_arrival_ms = 0;
    const std::string* next_source = nullptr;
    std::uint64_t next_order = 0;
    std::uint64_t next_output = 0;  // Its position in the output.
    bool next_held = false;         // Its member held it by its pace.

    void go_on_from(const saved_buffer& record) {
      went_on_from = record.raw_data;
      went_on_from_source = record.source;
      went_on_from_order = record.arrival_order;
    }
  };

  // A member whose thread starved may bring what lay in a stretch passed over only after the output passed over others.
  static constexpr std::size_t earlier_stretches_kept = 3;

  // The latest passed over becomes skipped_; the one it replaces is kept among the earlier.
  void keep(passed_over passed);
  // The stretch in which the record lies, as lies_within tells: 0 for the latest, then the earlier, newest first.
  std::optional<std::size_t> stretch_holding(const saved_buffer& record, const recent_output& output,
                                             known_place member) const;
  passed_over& stretch_at(std::size_t index) { return index == 0 ? *skipped_ : *earlier_[index - 1]; }
  bool lies_within_skipped(const passed_over& skipped, const saved_buffer& record, const recent_output& output,
                           known_place member) const;

  const std::int64_t kept_ms_;
  std::optional<passed_over> skipped_;
  std::array<std::optional<passed_over>, earlier_stretches_kept> earlier_;  // Newest first.
  std::optional<passed_over> awaited_;  // What may have been passed over, as awaits_counters tells.
};

}  // namespace ulvo
