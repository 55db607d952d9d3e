// Filler data comes round to the same bytes every few datagrams, and a looping stream every round of its loop, so that
// a fingerprint alone would take datagrams of different rounds for copies of one. Before the streaks of a stitching
// attempt are aligned, the sightings of such bytes get fingerprints of their own round. Used under the level's lock.
#pragma once

#include <vector>

#include "failover/merging/compound_stream_candidate_status.h"
#include "failover/stitching/sequence_alignment.h"

namespace ulvo {

class taken_streaks;

// Whether the datagram, though no filler data alone, carries nothing but filler: one PID's packets with nothing but
// the start of a unit of filler, its bytes and its end, and stuffing in their adaptation fields. It comes round byte
// for byte as the filler does, a unit or so apart.
bool carries_only_filler(byte_view datagram);

// On how many sides of the streak's datagram at `index` its streak holds the nearest datagram that is not a null one,
// with nothing lost between and its place not in doubt: 0 where nothing of the streak tells where it lies.
int sides_told(const std::vector<saved_buffer_with_hash>& packets, std::size_t index);

// `sequences` holds one fingerprint sequence per streak of `taken`, in the same order.
void tell_recurring_filler_apart(std::vector<sequence_alignment::sequence>& sequences, taken_streaks& taken,
                                 const level_round& level);

// A streak whose datagrams reached the fastest member a second or more from the longest streak's copies of them holds
// another round of a loop, as where the group's thread starved and the members' queues kept different rounds: all its
// datagrams get fingerprints of their own.
void tell_rounds_of_a_loop_apart(std::vector<sequence_alignment::sequence>& sequences, taken_streaks& taken);

// A streak that holds the same bytes twice, one of them where its member's counters, or the spacing of a table's
// copies, took it for handed over again: that one gets a fingerprint of its own, so that another streak's copy of those
// bytes is aligned to the one in its place, and the other keeps its place in its own streak alone.
void tell_replays_apart(std::vector<sequence_alignment::sequence>& sequences, taken_streaks& taken);

}  // namespace ulvo
