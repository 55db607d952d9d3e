// How a streak's datagram stands against the last datagram sent, by the continuity counters.
#pragma once

#include <span>

#include "failover/merging/sent_history.h"
#include "failover/packets/saved_buffer.h"
#include "failover/stitching/taken_streaks.h"
#include "wire/byte_reader.h"

namespace ulvo {

// Whether the counters go on from the last datagram sent into `first` only, and `other` could not lie between the two:
// not where `other` has the bytes of that one, as a copy of it that a misjudged lateness of its member kept from being
// known as sent, whose counters go on from nothing.
bool alone_goes_on_from(byte_view last_sent, byte_view first, byte_view other);

// Whether the member of a streak's datagram had the last datagram sent before it: the one that went out, or its own
// copy of it, as far as the group knows. That member's counters go on from it as they would from the one sent.
bool had_last_sent_before(const saved_buffer& record, const taken_streaks::streak& streak, const sent_history& sent);

// Whether the datagram reached the fastest member clearly before the latest datagram sent, even where its member held
// it: it is older than what went out, and does not go on from that, whatever its counters say; they came round by
// chance.
bool came_before_latest(const saved_buffer& record, const sent_history& sent);

// Whether the datagram reached the fastest member so long after the last datagram sent did, by their times, that it
// cannot be the one right after that (see next_datagram_within_ms), whatever its counters say: they came round by
// chance. Not where its time does not tell when its member had it.
bool came_long_after_last_sent(const saved_buffer& record, const sent_history& sent);

// Whether a streak's very first unsent datagram is the one right after the last sent, by its mark and its counters,
// even a null datagram: where the streak holds nothing else, where its member lost something before its first
// datagram with media, or where that one goes on from the last sent by the counters too.
bool opens_right_after_sent(std::span<const saved_buffer_with_hash> unsent, const sent_history& sent);

// Whether the streak's member had the last datagram sent, or its own copy of it, right before the streak's unsent part,
// with nothing lost or left out between: its own order then ties the two, and no counter of its came round by chance.
bool follows_right_after_own_sent(std::span<const saved_buffer_with_hash> unsent, const taken_streaks::streak& streak,
                                  const sent_history& sent);
// The same for the last datagram sent that carries media, where nothing went out after it, or where the streak's
// front comes right after its member's own copy of it: the continuity counters of the streak's member then go on from
// that one's. Null datagrams sent after it may have come after a loss of their member, which nothing remembers.
bool follows_right_after_own_media_sent(std::span<const saved_buffer_with_hash> unsent,
                                        const taken_streaks::streak& streak, const sent_history& sent);

// The latest that datagram `index` of a streak can have reached the fastest member: no later than any that its member
// had after it, as a member delivers in the stream's order. One that its member handed over late, as where its thread
// starved, bears only the time of the hand-over; those after it, paced by their PCRs, tell when it came, within
// `paced_doubt_ms`, what a pace misses after a loss.
std::int64_t latest_reach_ms(std::span<const saved_buffer_with_hash> packets, std::size_t index,
                             std::int64_t paced_doubt_ms);

// When the first datagram with media of a streak's unsent part, at `index`, reached the fastest member, to weigh it
// against the others' first: its own time, but where its member lost what came before it, as one whose thread starved
// right after a loss of its own, it bears only the time of the hand-over, which its pace cannot count back from a PCR
// across what was lost, and its member's later datagrams tell the latest it can have come (see latest_reach_ms).
std::int64_t first_reach_ms(std::span<const saved_buffer_with_hash> unsent, std::size_t index,
                            std::int64_t paced_doubt_ms);

// Whether a streak's unsent part goes on from the last datagram sent: where its first datagram with media, its member
// having lost nothing before it, goes on from that by the counters and did not come clearly before it; or where its
// very first is the datagram right after the last sent by its mark and its counters, even a null datagram, as the
// first that a member whose packets come when they are due may yet hold. A null datagram's mark is only its member's
// count of bytes since its PCR, which puts one that the member hands over again from long before, where a loss begins
// that it has yet to see, at the same place: its member's next datagram with media, where it lost nothing between,
// must then go on from the last sent by the counters too.
bool goes_on_from_sent(std::span<const saved_buffer_with_hash> unsent, const sent_history& sent);

}  // namespace ulvo
