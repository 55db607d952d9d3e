/*
 * Weighs bytes against time to tell whether something fits into a member's loss, or whether there
 * was a loss at all. Two checks ask whether a datagram of another streak can lie between two of
 * one streak: both take the bytes needed from the same count and hold them against the most that
 * could lie there, by the member's own times at its fastest rate or by the clock's spans. The
 * third turns this round and holds the fewest bytes that the PCRs put between two datagrams
 * against what was handed over. A false answer means only that nothing was shown.
 */
#include "failover/stitching/own_pace.h"

#include <algorithm>

#include "failover/packets/datagrams.h"
#include "failover/packets/member_rate.h"
#include "failover/packets/stream_continuity.h"
#include "failover/stitching/streak_places.h"
#include "foundation/time/clock.h"
#include "ts/packet/pcr.h"

namespace ulvo {
namespace {

// An RTP header in front is no part of the stream, so it must not count against the room that a
// rate or a PCR leaves. Signed, so that differences taken from it may go below zero.
std::int64_t stream_bytes(const saved_buffer& record) {
  return std::ssize(without_rtp_header(record.raw_data.bytes()));
}

// The last of the datagrams that the member of `between` had right after it, none of which the streak of `other`
// holds, by its bytes or as the alignment tells them apart: with a counter that came round, those lie with `between`
// wherever it lies.
std::size_t last_of_own_run(std::span<const taken_streaks::streak> streaks,
                            std::span<const sequence_alignment::sequence> sequences, sequence_and_index between,
                            std::size_t other) {
  const std::vector<saved_buffer_with_hash>& own = streaks[between.sequence].packets;
  const auto held_by_other = [&](std::size_t index) {
    // The index serves both lists, so a sequence has to keep one symbol for each packet of its
    // streak, in the same order. Either match ends the run: the symbol or the hash alone is
    // enough.
    return std::ranges::find(sequences[other], sequences[between.sequence][index]) != sequences[other].end() ||
           std::ranges::find(streaks[other].packets, own[index].hash, &saved_buffer_with_hash::hash) !=
               streaks[other].packets.end();
  };
  // The run starts at the datagram asked about, which is not itself looked up in the other streak.
  // Only its neighbours are, so the result is never before it.
  std::size_t last = between.index;
  while (const std::optional<std::size_t> next = neighbour_after(own, last)) {
    if (held_by_other(*next)) break;
    last = *next;
  }
  return last;
}

}  // namespace

bool leaves_no_room_for(std::span<const taken_streaks::streak> streaks,
                        std::span<const sequence_alignment::sequence> sequences,
                        std::span<const std::vector<std::int64_t>> clumped, sequence_and_index earlier,
                        sequence_and_index between, sequence_and_index later) {
  if (earlier.sequence != later.sequence || between.sequence == earlier.sequence) return false;
  const std::vector<saved_buffer_with_hash>& own = streaks[earlier.sequence].packets;
  const saved_buffer& first = own[earlier.index].record;
  const saved_buffer& second = own[later.index].record;
  // Each of these makes the time between the two say too little: a held or clumped datagram did
  // not come at its own pace, and times that go back would give a negative room that nothing fits.
  if (first.held_ms != 0 || second.held_ms != 0 || clumped[earlier.sequence][earlier.index] != 0 ||
      clumped[later.sequence][later.index] != 0 || second.report_time < first.report_time ||
      !second.knows_rate_by_member())
    return false;
  constexpr auto pcr_ticks_per_ms = static_cast<double>(ticks_90khz_per_ms * pcr_ticks_per_base);
  // The fastest rate gives the most bytes that the time can hold, so that a slower spell cannot
  // make the room look too small. The rate is in bytes per PCR tick, of which a millisecond has
  // 27000.
  const double bytes_per_ms = static_cast<double>(second.rate_by_member().fastest) * pcr_ticks_per_ms;
  // The time from one datagram to the next also covers the bytes of one of them, which are taken
  // off. At 1000 bytes a millisecond, two datagrams 5 ms apart with a first of 1316 bytes leave (5
  // + 10) * 1000 - 1316 = 13684 bytes: ten more such datagrams (13160) still fit, eleven (14476)
  // do not.
  const double room = static_cast<double>(second.report_time - first.report_time + own_pace_doubt_ms) * bytes_per_ms -
                      static_cast<double>(stream_bytes(first));

  return static_cast<double>(bytes_needed_between(streaks, sequences, earlier, between, later)) > room;
}

std::int64_t bytes_needed_between(std::span<const taken_streaks::streak> streaks,
                                  std::span<const sequence_alignment::sequence> sequences, sequence_and_index earlier,
                                  sequence_and_index between, sequence_and_index later) {
  const std::vector<saved_buffer_with_hash>& own = streaks[earlier.sequence].packets;
  const taken_streaks::streak& other = streaks[between.sequence];
  const std::size_t last = last_of_own_run(streaks, sequences, between, earlier.sequence);
  std::int64_t needed = 0;
  for (std::size_t index = between.index; index <= last; ++index) needed += stream_bytes(other.packets[index].record);
  // Counters tell the packets missing before the run's first datagram and after its last. With a
  // run of two datagrams of 1316 bytes, 3 packets skipped before it and 2 after, 2632 + 5 * 188 =
  // 3572 bytes are needed.
  const std::size_t counted =
      payloads_skipped(own[earlier.index].record.raw_data.bytes(),
                       other.packets[between.index].record.raw_data.bytes()) +
      payloads_skipped(other.packets[last].record.raw_data.bytes(), own[later.index].record.raw_data.bytes());
  return needed + static_cast<std::int64_t>(counted) * ts_packet_size;
}

bool clock_leaves_no_room_for(std::span<const taken_streaks::streak> streaks,
                              std::span<const sequence_alignment::sequence> sequences, const clock_spans& spans,
                              sequence_and_index earlier, sequence_and_index between, sequence_and_index later) {
  // Unlike the check by times, this one compares indexes, so `later` has to come after `earlier`
  // in the streak itself.
  if (earlier.sequence != later.sequence || between.sequence == earlier.sequence || later.index <= earlier.index)
    return false;
  const std::vector<saved_buffer_with_hash>& own = streaks[earlier.sequence].packets;
  // The member lost nothing before the null datagrams that it had right after `earlier`: the loss begins after them.
  const std::size_t loss_after = last_null_right_after(own, earlier.index).value_or(earlier.index);
  // Where the null datagrams run up to `later` or past it, no loss lies between the two, and there
  // is nothing to fit into.
  if (loss_after >= later.index) return false;
  const std::optional<std::int64_t> most =
      spans.most_between({.sequence = earlier.sequence, .index = static_cast<std::uint16_t>(loss_after)}, later);
  // Without a bound from the spans nothing is told. A need that just equals the bound still fits.
  return most && bytes_needed_between(streaks, sequences, earlier, between, later) > *most;
}

bool clock_tells_loss_between(const saved_buffer& earlier, const saved_buffer& later) {
  constexpr classification_method method = classification_method::ts_content;
  // The order has to rise strictly: the count of datagrams between the two, taken below as the
  // difference less one, would otherwise go below zero.
  if (!earlier.is_placed() || !carries_own_pcr(later) || later.arrival_order <= earlier.arrival_order ||
      !later.knows_rate_by_member())
    return false;
  const packet_mark from = earlier.marks[method];
  const packet_mark to = later.marks[method];
  if (!mark_earlier(method, from, to)) return false;
  const member_rate rate = later.rate_by_member();
  // A mark counts the bytes after the end of the packet with its PCR; the two PCRs' packets end `ticks` apart.
  const auto ticks = static_cast<double>(pcr27_diff(pcr_of_mark(to), pcr_of_mark(from)));
  const auto after_earlier = static_cast<double>(from % marks_per_pcr_tick);
  // Signed before the subtraction. This is the part of the later datagram up to the end of its PCR
  // packet, the counterpart of what follows the PCR packet on the earlier side.
  const auto before_later =
      static_cast<double>(stream_bytes(later) - static_cast<std::int64_t>(to % marks_per_pcr_tick));
  // With 54000 ticks at 0.1 byte each, 752 bytes after the earlier PCR packet and 752 up to the
  // end of the later one, 5400 - 752 - 752 = 3896 bytes lie between the datagrams.
  const double fewest_between = ticks * static_cast<double>(rate.slowest) - after_earlier - before_later;
  constexpr auto pcr_ticks_per_ms = static_cast<double>(ticks_90khz_per_ms * pcr_ticks_per_base);
  const std::int64_t handed_over_ms = later.report_time + later.held_ms - earlier.report_time + own_pace_doubt_ms;
  // The fastest rate is used here and the slowest above, so that an uncertain rate alone does not
  // look like a jump of the clock.
  if (fewest_between > static_cast<double>(handed_over_ms) * static_cast<double>(rate.fastest) * pcr_ticks_per_ms)
    return false;
  // Less one, as `later` itself does not lie between: orders 7 and 10 leave two datagrams, each
  // counted at full size.
  const auto handed_over =
      static_cast<double>(static_cast<std::int64_t>(later.arrival_order - earlier.arrival_order - 1) * datagram_bytes);
  // For 3896 bytes and nothing handed over between, 1316 are enough to tell a loss; with two
  // datagrams handed over it takes 3948, and none is told.
  return fewest_between >= handed_over + static_cast<double>(datagram_bytes);
}

}  // namespace ulvo
