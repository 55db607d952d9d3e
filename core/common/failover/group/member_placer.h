// Keeps each member's known place in what went out: the highest of its arrival orders known to lie at or before what
// the group has sent, and the position in the output that it was matched with. A member is placed so:
// - a packet of that member went out, at its place in the output, or where its bytes went out before if it delivered
//   them once and they went out once before in this run of the output's clock, after its known place: it came with
//   them too late;
// - a datagram went out from another member, and this member delivered the same bytes among what lies after its
//   known place, once, and not as bytes that came again within a few seconds; or twice, a round of a loop apart,
//   where its latest copy came about when the one that went out did;
// - this member delivers the same bytes as a datagram that went out after its known place, which it had not
//   delivered before (the output never carries more copies of a datagram than one member delivered), unless its order
//   and its time put the copy a round of a loop on;
// - it delivers, in a run, the same bytes as datagrams that went out at or before the place in the output that it was
//   matched with, which it had at or before its known place too, so soon after they reached the fastest member that
//   they cannot be of the next round of a loop: its place was matched a round behind, as where the output skipped a
//   round while its thread starved; unless its copy at that place came in the round that went out there.
// It remembers too when what went out lately reached the fastest member, which tells the rounds of a loop apart.
// The guard owns the members and the sightings and hands them over with each call. Used on the group's thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "failover/group/datagram_sightings.h"
#include "failover/group/guard_state.h"
#include "failover/packets/arrival_log.h"
#include "failover/packets/released_datagrams.h"
#include "failover/packets/saved_buffer.h"
#include "foundation/code_layout.h"

namespace ulvo {

class member_placer {
 public:
  // What the guard counts of the output, as its fields of those names tell (see output_guard.h).
  struct output_count {
    std::uint64_t sent_count = 0;
    std::uint64_t jump_back_at = 0;
    std::uint64_t output_run = 0;
    std::int64_t shortest_round_ms = 0;
  };

  // `positions_kept` is how many of the latest positions sent it remembers the times of.
  member_placer(std::int64_t latency_ms, std::size_t positions_kept)
      : latency_ms_(latency_ms), reached_fastest_ms_(positions_kept) {}

  // Notes and places by what each member delivered since the last call, at `now`.
  void take_arrivals(std::span<member_place> members, datagram_sightings& sightings, const output_count& output,
                     std::int64_t now);
  // The datagram that goes out at position `output.sent_count`, from `from`, or from no member where that is null,
  // `placing` where it tells a place, with that `fingerprint`. The member that delivered it has now sent through it.
  void note_sent(std::span<member_place> members, member_place* from, datagram_sightings& sightings,
                 const saved_buffer& record, bool placing, std::uint64_t fingerprint, const output_count& output,
                 std::int64_t now);

  // A level let go of the member's filler data as its copy of the datagram that went out at `position`, which tells
  // no place by its bytes: where that fits what the member delivered since its known place, it is noted as the
  // member's released copy (see guard_state.h).
  static void note_released_copy(member_place& member, const released_datagram& copy, std::uint64_t position);
  // The same for a copy that the level let go of by its marks.
  static void note_marked_copy(member_place& member, const released_datagram& copy, std::uint64_t position);

  // When the datagram that went out at `position` reached the fastest member (see reached_fastest_at).
  std::int64_t reached_fastest_ms(std::uint64_t position, std::uint64_t sent_count) const {
    return reached_fastest_at(reached_fastest_ms_, sent_count, position);
  }
  std::span<const std::int64_t> reached_fastest() const { return reached_fastest_ms_; }

 private:
  void take_arrival(member_place& member, datagram_sightings& sightings, const arrival_note& note,
                    const output_count& output, std::int64_t now);
  // Of a member's arrival whose bytes went out before. Out of line, for they mostly go out after.
  ULVO_RARELY_RUN void take_arrival_sent_before(member_place& member, const sighting& own,
                                                const datagram_sightings::sightings_of& seen, std::int64_t arrival_ms,
                                                const output_count& output, std::int64_t now);
  // Copies of one place come a path's delay apart.
  std::int64_t about_then_ms() const { return latency_ms_ / 2; }
  // Half the shortest round of a loop that went out: copies that lie about a round apart, or more, come at least so
  // far apart.
  static std::int64_t half_a_round_ms(const output_count& output) { return output.shortest_round_ms / 2; }
  bool came_in_the_round_sent(const sighting& copy, const sighting& sent, const output_count& output) const;
  // Of a member whose own datagram went out at its known place, before it was due there, and which had these bytes
  // before, where they come round by a loop: a copy that came well after the one that went out reached the group is
  // of the next round, as where it lost them in this one, and it has not gone on to it.
  // Out of line: asked only of a member's copy that the plainer tests before it do not place.
  ULVO_OUT_OF_LINE bool of_a_round_on(const member_place& member, const sighting& copy, const saved_buffer& record,
                                      const output_count& output) const {
    return output.shortest_round_ms != 0 && copy.previous != 0 && member.exact_place_arrival_ms &&
           member.placed_arrival_ms < member.matched_sent_ms && record.report_time != 0 &&
           copy.latest_ms - record.report_time > about_then_ms();
  }
  // Of a member's lone copy of what goes out at `position` while the output is late: whether its order and its time
  // put it a round of those bytes on. Out of line: asked only while the output is late.
  ULVO_RARELY_RUN bool later_round_of_bytes(const member_place& member, const sighting& copy,
                                            const saved_buffer& record, std::uint64_t position) const;
  // Of a member's copy of what went out at `position` that follows its copies of what went out before, while the
  // output is late or where the copy came after that went out: whether its order and its time put it a round of a
  // loop on. Out of line: asked only there.
  ULVO_RARELY_RUN bool came_a_round_on(const member_place& member, const sighting& copy, std::uint64_t position,
                                       const output_count& output) const;
  // Of a member whose known place may have been matched a round of a loop behind: whether its copy there came in the
  // round that went out.
  bool placed_in_the_round_sent(const member_place& member, const output_count& output) const;
  ULVO_RARELY_RUN void place_a_round_on(member_place& member, const sighting& own, const sighting& sent,
                                        const output_count& output);
  ULVO_RARELY_RUN void place_by_late_copy(member_place& member, const sighting& own, const sighting& sent,
                                          const output_count& output, std::int64_t now);
  // Its copy of what went out after its known place, where it was early, came a round of a loop on, past a loss.
  bool late_by_a_round(const member_place& member, const sighting& own, const sighting& sent,
                       const output_count& output) const;
  // Its copy at its known place came within a path's delay of when those bytes reached the fastest member.
  bool placed_about_when_it_reached_fastest(const member_place& member, const output_count& output) const;
  static bool places_too_far(const member_place& member, const sighting& arrival, std::uint64_t output_position);
  static void place(member_place& member, const sighting& arrival, std::uint64_t output_position,
                    std::uint64_t output_rank, std::int64_t sent_ms);
  static void note_marks(member_place& member, const saved_buffer& record, std::int64_t arrival_ms,
                         std::uint64_t output_run);
  // Places its member where the bytes went out before, where they are the datagram that went out then.
  ULVO_RARELY_RUN static bool placed_where_sent_before(member_place& member, const saved_buffer& record,
                                                       const sighting* own, const sighting& sent,
                                                       std::uint64_t jump_back_at);
  ULVO_RARELY_RUN void place_by_round(member_place& member, const sighting& copy, const saved_buffer& record,
                                      std::uint64_t position, std::uint64_t rank, std::uint64_t output_run,
                                      std::int64_t now);

  // What went out, in the sightings.
  static constexpr std::size_t output_place = output_sightings_place;

  const std::int64_t latency_ms_;
  // Of the datagrams sent that tell a place, how many.
  std::uint64_t sent_ranked_ = 0;
  // When what went out at each of the latest positions that the window may hold reached the fastest member, by the
  // position's remainder; 0 where that is not known.
  std::vector<std::int64_t> reached_fastest_ms_;
};

}  // namespace ulvo
