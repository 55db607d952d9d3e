// The rules of the output's last check that tell a copy of what went out lately by its bytes: one that two members
// placed a little apart, and filler data, which comes round byte for byte, where its continuity counters cannot go
// on from what went out last; and one that came too long before the last sent to follow it. The guard asks them, in its
// order, of a datagram that its short path does not pass; they change nothing. Used on the group's thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "failover/group/guard_state.h"
#include "failover/packets/saved_buffer.h"
#include "foundation/code_layout.h"

namespace ulvo {

class copy_rules {
 public:
  copy_rules(std::int64_t max_bitrate, std::int64_t latency_ms);

  // A copy of one of the latest few sent, by its bytes and its time.
  bool repeats_recent(const output_view& output, const saved_buffer& record, const record_reading& read) const;
  // Filler with the bytes of the last sent.
  bool repeats_last_filler(const output_view& output, const saved_buffer& record, const record_reading& read) const;
  // Filler with the bytes of one sent a few before the last.
  bool repeats_filler_before_last(const output_view& output, const member_place& member, const saved_buffer& record,
                                  const record_reading& read) const;
  // Filler whose counters fit the gap between the last two sent.
  static bool fills_gap_before_last(const output_view& output, const saved_buffer& record, const record_reading& read);
  // A member's next after its known place, which lies right before the last two sent, after a loss of its own, whose
  // guessed mark lies at or before the last, which came before the last and whose counters fit the gap between the
  // last two sent; whatever its mark and time, where the member that sent the last had sent the one before it too, its
  // own next but for a loss between. Or one that no mark places, handed over as it came, which shares no PID with the
  // last two sent, its member's next after its known place but for stuffing, past a loss of its own since that place;
  // or one that no mark places, whatever its time, whose counters fit that gap, where the member that sent the last
  // had sent the one before it as its own next but for a loss between; the same of one that its own marks place, where
  // the last sent has none and those marks do not put it past every unmarked datagram sent.
  static bool fills_gap_after_place(const output_view& output, const member_place& member, const saved_buffer& record,
                                    const record_reading& read);
  // Filler that its member delivered right after the last sent, whose counters put it where the last lies.
  static bool lies_where_last_does(const output_view& output, const member_place& member, const saved_buffer& record,
                                   const record_reading& read);
  // A datagram that its own marks put behind the last placed one sent, which reached the fastest member long before
  // the one sent last from another member; or one that they put after it, which reached its own member that long
  // before; or one that no mark places, which its member held past its time (see held_past_its_time).
  static bool reached_long_before_last_sent(const output_view& output, const saved_buffer& record,
                                            const record_reading& read, std::int64_t latency_ms);
  // A datagram that went out once lately by its bytes, whose member delivered them again after it, a round of a loop
  // after they went out, but earlier by the clock.
  static bool went_out_a_round_before_its_next(const output_view& output, const member_place& member,
                                               const saved_buffer& record, const record_reading& read);
  // A datagram whose bytes its member had a round of a loop before too, which came before the last sent reached any
  // member, and which the member that sent that one had a few datagrams before its copy of it, in the same round.
  // `own` is its member's sighting of its bytes, in `seen`, which this reads before any other.
  static bool a_round_short_of_last_sent(const output_view& output, const member_place& member,
                                         const saved_buffer& record, const sighting& own,
                                         const datagram_sightings::sightings_of& seen);
  // A datagram whose bytes its member had a round of a loop before too, and which the member that sent the last one
  // had before its copy of that one, in the same round, and at about the time that this one came, or, where its
  // member's pace held it, a round after its member's copy before came with the sender's: it lies before the last
  // sent, unless its marks put it after the last placed one sent, which across a jump back of the clock they cannot
  // tell.
  // `fingerprint` is that of its bytes.
  static bool had_by_sender_before_last_sent(const output_view& output, const member_place& member,
                                             const saved_buffer& record, std::uint64_t fingerprint);
  // A datagram that its member delivered before its copy of the last sent, which another member sent, where its copy
  // before that came a round of a loop earlier and its latest too soon to be of the next round; or one that no mark
  // places, before its copy of one of the last few sent (see before_its_copy_of_one_sent_lately); or, where the clock
  // never went back, one before its only copy of the last sent (see before_its_only_copy_of_last_sent).
  static bool before_its_copy_of_last_sent(const output_view& output, const member_place& member,
                                           const saved_buffer& record, std::int64_t latency_ms);
  // A datagram that its member delivered at or before its copy of the last sent before its latest, which came less than
  // two rounds of a loop after that one, and at least half a round of datagrams after the other (`copy` holds both).
  static bool before_its_copies_a_round_apart(const output_view& output, const member_place& member,
                                              const saved_buffer& record, const sighting& copy,
                                              std::int64_t latency_ms);
  // Over a loop, a datagram that its marks put after the last sent, which its member handed over at once with its copy
  // of the same bytes of the round that goes out, or with that copy and before it, which member_place::round_on_from
  // keeps there. Asked only where no other rule drops the datagram.
  ULVO_RARELY_RUN bool before_its_round_on(const output_view& output, member_place& member, const saved_buffer& record,
                                           const record_reading& read) const;
  // Bytes that came round, in its member's window and in the output, which its member delivered past a loss of its
  // own since its known place.
  static bool recurs_past_own_loss(const member_place& member, const sighting& copy, const sighting& out) {
    return copy.previous != 0 && out.previous != 0 && lost_past_known_place(member, copy);
  }
  // Whether its member lost something between its known place and that copy.
  ULVO_RARELY_RUN static bool lost_past_known_place(const member_place& member, const sighting& copy);

 private:
  // Of a record that its member delivered after its exact known place, or after its released copy (see
  // member_place::counted_from): how many went out after that one.
  static std::optional<std::size_t> exact_place_back(const output_view& output, const saved_buffer& record,
                                                     const record_reading& read);
  // Its member's latest copy of the last sent's bytes came well after the datagram, which it did not hold, and further
  // past its known place in its order than went out since: it is of another datagram with those bytes.
  static bool copy_far_on_in_its_order(const output_view& output, const member_place& member,
                                       const saved_buffer& record, const sighting& copy);
  // Its member's order, and that of the member that sent the last datagram, put it after that one.
  static bool counted_after_last_sent(const output_view& output, const member_place& member,
                                      const saved_buffer& record);
  // Its member delivered the last datagram sent, and this one after it.
  static bool follows_last_sent_in_its_order(const output_view& output, const saved_buffer& record);
  // Where its member lost what lay between its known place, or its copy of filler that a level let go of by its marks
  // after that place, and this one but stuffing, or delivered since as many as the filler that went out since, 0; where
  // it delivered fewer, and lost what came right before this one, the further room by which its clock must put it after
  // the last sent; else none.
  static std::optional<std::int64_t> room_past_own_loss(const output_view& output, const member_place& member,
                                                        const saved_buffer& record);
  // Of room_past_own_loss: all that its member delivered after `through` and before this one was stuffing.
  ULVO_RARELY_RUN static bool only_stuffing_since_place(const member_place& member, const saved_buffer& record,
                                                        std::uint64_t through);
  // Of fills_gap_after_place: a datagram that no mark places, its member's next after its known place right past a loss
  // of its own, whose counters fit the gap between the last two sent, where the member that sent the last had sent the
  // one before it too, as its own next but for a loss right between.
  static bool fills_gap_in_senders_order(const output_view& output, const member_place& member,
                                         const saved_buffer& record);
  // Of fills_gap_after_place: an unmarked datagram that its member handed over as it came, next after its known place
  // but for stuffing, and whose PIDs the last two sent carry none of.
  static bool unmarked_within_gap_after_place(const output_view& output, const member_place& member,
                                              const saved_buffer& record);
  // The next datagram that tells a place after the last sent, at the member that sent the last, has this one's bytes,
  // new to it in its window, with nothing lost between.
  static bool senders_next_after_last_sent(const output_view& output, const saved_buffer& record);
  // An unplaced datagram that reached the fastest member clearly before the last sent, also at the latest that its
  // member's pace allows, and which its member held past its time.
  static bool held_past_its_time(const output_view& output, const saved_buffer& record, std::int64_t latency_ms);
  // Where the clock never went back: a datagram that its member delivered before its copy of the last sent, of bytes
  // that came once to it and went out once, which reached it about when the last sent reached the fastest.
  ULVO_RARELY_RUN static bool before_its_only_copy_of_last_sent(const output_view& output, const member_place& member,
                                                                const saved_buffer& record);
  // A datagram that no mark places, which its member delivered before its copy of one of the last few sent, of the
  // round that went out or an earlier one. Asked only over a loop, and apart from the code that runs on every datagram.
  ULVO_RARELY_RUN static bool before_its_copy_of_one_sent_lately(const output_view& output, const member_place& member,
                                                                 const saved_buffer& record);
  bool came_after_last_sent(const output_view& output, const saved_buffer& record, const member_place& member) const;
  // Where a member's clock counts from for a record: the marks of a datagram that it had, as they placed it, and when
  // it had that.
  struct clock_start {
    const packet_marks* marks = nullptr;
    std::int64_t arrival_ms = 0;
  };
  static clock_start clock_start_of(const output_view& output, const member_place& member, const saved_buffer& record);
  bool came_after(const output_view& output, const saved_buffer& record, const member_place& member,
                  const recent_output::sent_datagram& sent) const;
  // Of came_after: how much later, at most, the datagram sent came to the member than the marks' time from the start
  // tells, and how much later, at least, the packet that ended its streak did; either may be negative.
  struct after_pcr_ms {
    std::int64_t to_sent = 0;
    std::int64_t to_later = 0;
  };
  ULVO_RARELY_RUN static after_pcr_ms bytes_after_pcr_ms(classification_method method, const saved_buffer& record,
                                                         packet_mark start, packet_mark sent, packet_mark later);
  // The member that sent the last datagram is later than this one's.
  bool sent_by_the_later(const output_view& output, const saved_buffer& record) const;
  // The member that sent the last datagram is the earlier of the two, and this one reached the fastest member a round
  // of filler and more after that one did.
  bool came_a_round_after_by_lateness(const output_view& output, const saved_buffer& record) const;

  const std::int64_t latency_ms_;
  const std::int64_t copy_window_ms_;
  // How long sixteen datagrams take at the stream's highest bitrate, and never less than the window: filler data
  // comes round to the same bytes no sooner.
  const std::int64_t filler_round_ms_;
};

}  // namespace ulvo
