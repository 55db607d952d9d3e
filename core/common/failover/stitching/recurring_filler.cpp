#include "failover/stitching/recurring_filler.h"

#include <tsl/robin_map.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>

#include "failover/packets/arrival_log.h"
#include "failover/packets/datagram_hash.h"
#include "failover/packets/datagrams.h"
#include "failover/packets/stream_position.h"
#include "failover/stitching/one_datagram.h"
#include "failover/stitching/taken_streaks.h"

namespace ulvo {
namespace {

// Whether the streak's datagram at `index` went on by its counters from before the datagram ahead of it, or the next
// that carried counters did so from before it: one of the two was handed over again, and the counters, which may go
// on from either alike, do not tell which, though the member took the earlier for out of its place.
bool place_in_doubt(const std::vector<saved_buffer_with_hash>& packets, std::size_t index) {
  if (packets[index].record.takes_previous_out_of_place) return true;
  const auto next =
      std::find_if(packets.begin() + static_cast<std::ptrdiff_t>(index) + 1, packets.end(),
                   [](const saved_buffer_with_hash& packet) { return packet.hash != null_datagram_hash(); });
  return next != packets.end() && next->record.takes_previous_out_of_place;
}

// The fingerprint of the nearest datagram on that side of the streak's datagram at `index` that is not a null one,
// where its member lost nothing between the two (a member may leave null datagrams out); 0 where none is known, as
// where that one's place is in doubt.
std::uint64_t next_non_null(const std::vector<saved_buffer_with_hash>& packets, std::size_t index, bool after) {
  const saved_buffer& record = packets[index].record;
  for (std::size_t at = index; after ? at + 1 < packets.size() : at > 0;) {
    at = after ? at + 1 : at - 1;
    const saved_buffer& later = after ? packets[at].record : record;
    const saved_buffer& earlier = after ? record : packets[at].record;
    if (later.last_after_loss > earlier.arrival_order) return 0;
    if (packets[at].hash == null_datagram_hash()) continue;
    return place_in_doubt(packets, at) ? 0 : packets[at].hash;
  }
  return 0;
}

// Whether two sightings of the same bytes lie between different datagrams in their members' orders, and so are no
// copies of one datagram.
bool neighbours_differ(const std::vector<saved_buffer_with_hash>& one, std::size_t one_index,
                       const std::vector<saved_buffer_with_hash>& other, std::size_t other_index) {
  for (const bool after : {false, true}) {
    const std::uint64_t mine = next_non_null(one, one_index, after);
    const std::uint64_t theirs = next_non_null(other, other_index, after);
    if (mine != 0 && theirs != 0 && mine != theirs) return true;
  }
  return false;
}

// Whether two sightings of bytes that occur once in each streak may be one datagram. The start or end of a unit of
// filler comes round with the filler, a unit apart, which may be less than a jump of the clock: its copies must have
// reached the fastest member within the spread of copies, beyond what their members held them.
bool may_be_one_place(const saved_buffer& one, const saved_buffer& other) {
  if (!carries_only_filler(one.raw_data.bytes())) return may_be_one_datagram(one, other);
  return apart_beyond_holds_ms(one, other) <= copy_arrival_spread_ms;
}

// How much later each streak's datagrams reached the fastest member, as their members' lateness tells, than the
// longest streak's copies of them. The lateness that the level measured trails a path whose delay grows, by some tens
// of milliseconds, which is more than half a round of filler data; the datagrams that the streaks share and that
// occur once in each, as all but filler and null datagrams do, tell the difference, where they came close enough to
// be copies at all. The median stands for all of them, for each copy comes with its path's jitter. 0 where a streak
// shares none of them with the longest.
std::vector<std::int64_t> arrival_offsets_ms(taken_streaks& taken, const std::vector<std::vector<bool>>& filler) {
  const std::vector<taken_streaks::streak>& streaks = taken.streaks();
  const std::size_t reference = static_cast<std::size_t>(&taken.longest() - streaks.data());
  // Fingerprint to arrival, of the datagrams that tell a place and occur once in their streak.
  const auto unique_arrivals = [&](std::size_t streak) {
    tsl::robin_map<std::uint64_t, const saved_buffer*> arrivals;
    const std::vector<saved_buffer_with_hash>& packets = streaks[streak].packets;
    for (std::size_t index = 0; index < packets.size(); ++index) {
      if (filler[streak][index] || packets[index].hash == null_datagram_hash()) continue;
      const auto [entry, first] = arrivals.try_emplace(packets[index].hash, &packets[index].record);
      if (!first) entry.value() = nullptr;
    }
    return arrivals;
  };
  const auto reference_arrivals = unique_arrivals(reference);
  std::vector<std::int64_t> offsets(streaks.size());
  for (std::size_t streak = 0; streak < streaks.size(); ++streak) {
    if (streak == reference) continue;
    std::vector<std::int64_t> differences;
    for (const auto& [hash, record] : unique_arrivals(streak)) {
      const auto in_reference = reference_arrivals.find(hash);
      if (record == nullptr || in_reference == reference_arrivals.end() || in_reference->second == nullptr ||
          !may_be_one_place(*record, *in_reference->second))
        continue;
      differences.push_back(record->arrival_at_fastest_ms() - in_reference->second->arrival_at_fastest_ms());
    }
    if (differences.empty()) continue;
    const auto middle = differences.begin() + static_cast<std::ptrdiff_t>(differences.size() / 2);
    std::ranges::nth_element(differences, middle);
    offsets[streak] = *middle;
  }
  return offsets;
}

// The longest streak's copy of a datagram of another streak, counted by both members' orders from the nearest datagram
// that tells a place, where the longest streak holds that once, with nothing lost between on either side: at that
// distance from the shared one lies the same datagram in both. None where nothing tells, as across a loss.
std::optional<std::size_t> copy_in_reference(const std::vector<saved_buffer_with_hash>& packets, std::size_t index,
                                             const std::vector<saved_buffer_with_hash>& reference,
                                             const tsl::robin_map<std::uint64_t, std::size_t>& reference_anchors,
                                             const std::vector<bool>& filler) {
  const saved_buffer& record = packets[index].record;
  const auto tells = [&](std::size_t at) { return !filler[at] && packets[at].hash != null_datagram_hash(); };
  const auto counterpart = [&](std::size_t anchor, bool anchor_after) -> std::optional<std::size_t> {
    const auto shared = reference_anchors.find(packets[anchor].hash);
    if (shared == reference_anchors.end()) return std::nullopt;
    const saved_buffer& own_anchor = packets[anchor].record;
    const std::size_t at = shared->second;
    if (!may_be_one_place(own_anchor, reference[at].record)) return std::nullopt;
    const std::uint64_t apart = anchor_after ? own_anchor.arrival_order - record.arrival_order
                                             : record.arrival_order - own_anchor.arrival_order;
    if (anchor_after ? apart > at : apart >= reference.size() - at) return std::nullopt;
    const std::size_t copy = anchor_after ? at - apart : at + apart;
    const saved_buffer& other = reference[copy].record;
    const saved_buffer& other_anchor = reference[at].record;
    const bool in_order = anchor_after ? other_anchor.arrival_order - other.arrival_order == apart &&
                                             other_anchor.last_after_loss <= other.arrival_order
                                       : other.arrival_order - other_anchor.arrival_order == apart &&
                                             other.last_after_loss <= other_anchor.arrival_order;
    if (!in_order || reference[copy].hash != packets[index].hash) return std::nullopt;
    return copy;
  };
  for (std::size_t after = index + 1; after < packets.size(); ++after) {
    if (packets[after].record.last_after_loss > record.arrival_order) break;
    if (tells(after)) {
      if (const std::optional<std::size_t> copy = counterpart(after, true)) return copy;
      break;
    }
  }
  for (std::size_t before = index; before-- > 0;) {
    if (record.last_after_loss > packets[before].record.arrival_order) break;
    if (tells(before)) return counterpart(before, false);
  }
  return std::nullopt;
}

// The datagrams of the streaks that tell where two of their datagrams lie against each other: those that a streak
// holds once, by fingerprint, with the time that they reached the fastest member as the streak's offset corrects it,
// and the fingerprints of their neighbours where the member lost nothing between.
class place_anchors {
 public:
  place_anchors(taken_streaks& taken, const std::vector<std::int64_t>& offsets_ms,
                const std::vector<std::vector<bool>>& filler, std::int64_t filler_window_ms)
      : filler_window_ms_(filler_window_ms) {
    for (std::size_t streak = 0; streak < taken.streaks().size(); ++streak) {
      const std::vector<saved_buffer_with_hash>& packets = taken.streaks()[streak].packets;
      tsl::robin_map<std::uint64_t, anchor>& of_streak = streaks_.emplace_back();
      const auto neighbour = [&](std::size_t at) {
        return packets[at].hash != null_datagram_hash() ? packets[at].hash : std::uint64_t{0};
      };
      for (std::size_t index = 0; index < packets.size(); ++index) {
        if (packets[index].hash == null_datagram_hash()) continue;
        const bool after_loss = packets[index].record.raw_data.flag_a();
        const bool loss_after = index + 1 < packets.size() && packets[index + 1].record.raw_data.flag_a();
        const anchor here{.index = index,
                          .order = packets[index].record.arrival_order,
                          .last_after_loss = packets[index].record.last_after_loss,
                          .arrival_ms = packets[index].record.arrival_at_fastest_ms() - offsets_ms[streak],
                          .filler = filler[streak][index],
                          .before = index > 0 && !after_loss ? neighbour(index - 1) : 0,
                          .after = index + 1 < packets.size() && !loss_after ? neighbour(index + 1) : 0};
        const auto [entry, first] = of_streak.try_emplace(packets[index].hash, here);
        if (!first) entry.value().index = repeated;
      }
    }
  }

  // Whether the two streaks hold any datagram in common that tells a place: where they hold none, only the filler's
  // time would join them, and an alignment that rests on one datagram of filler orders all the rest around it.
  bool share_a_place(std::size_t streak, std::size_t other) const {
    const tsl::robin_map<std::uint64_t, anchor>& theirs = streaks_[other];
    return std::ranges::any_of(streaks_[streak], [&](const auto& entry) {
      const anchor& mine = entry.second;
      if (mine.index == repeated || mine.filler) return false;
      const auto found = theirs.find(entry.first);
      return found != theirs.end() && found->second.index != repeated && !found->second.filler;
    });
  }

  // Whether a datagram that both streaks hold lies before datagram `index` of one and after `other_index` of the
  // other, or the other way round. Filler data tells that only where its copies came within half a round and have a
  // neighbour in common, for its bytes may come round a few datagrams on, as the very ones compared do; anything else
  // where its copies came within the spread of copies.
  bool lie_on_both_sides(std::size_t streak, std::size_t index, std::size_t other, std::size_t other_index) const {
    const tsl::robin_map<std::uint64_t, anchor>& theirs = streaks_[other];
    for (const auto& [hash, mine] : streaks_[streak]) {
      if (mine.index == repeated || mine.index == index) continue;
      const auto found = theirs.find(hash);
      if (found == theirs.end() || found->second.index == repeated || found->second.index == other_index) continue;
      const anchor& their = found->second;
      if ((mine.index < index) == (their.index < other_index)) continue;
      const bool filler = mine.filler || their.filler;
      if (std::abs(mine.arrival_ms - their.arrival_ms) > (filler ? filler_window_ms_ : copy_arrival_spread_ms))
        continue;
      if (filler &&
          !((mine.before != 0 && mine.before == their.before) || (mine.after != 0 && mine.after == their.after)))
        continue;
      return true;
    }
    return false;
  }

  // Whether the two members' orders count a datagram that both hold once, and that lies on the same side of either
  // sighting, at distances that cannot be one: where one member lost nothing between, it counts the distance
  // exactly; the other, over a loss of its own, at least one more than its count. As where one member holds the
  // sighting right after a datagram, and the other holds, between that datagram and its own sighting, one that the
  // first lacks: the same bytes came round a few datagrams on.
  bool counted_apart(std::size_t streak, const saved_buffer& record, std::size_t index, std::size_t other,
                     const saved_buffer& other_record, std::size_t other_index) const {
    struct count {
      std::uint64_t datagrams;
      bool exact;
    };
    const auto counted = [](const anchor& shared, const saved_buffer& seen, bool shared_before) {
      if (shared_before) {
        const bool exact = seen.last_after_loss <= shared.order;
        return count{.datagrams = seen.arrival_order - shared.order + (exact ? 0 : 1), .exact = exact};
      }
      const bool exact = shared.last_after_loss <= seen.arrival_order;
      return count{.datagrams = shared.order - seen.arrival_order + (exact ? 0 : 1), .exact = exact};
    };
    const auto cannot_meet = [](count one, count two) {
      return (one.exact && two.exact && one.datagrams != two.datagrams) ||
             (one.exact && one.datagrams < two.datagrams) || (two.exact && two.datagrams < one.datagrams);
    };
    const tsl::robin_map<std::uint64_t, anchor>& theirs = streaks_[other];
    for (const auto& [hash, mine] : streaks_[streak]) {
      if (mine.index == repeated || mine.index == index || mine.filler) continue;
      const auto found = theirs.find(hash);
      if (found == theirs.end() || found->second.index == repeated || found->second.index == other_index ||
          found->second.filler)
        continue;
      const anchor& their = found->second;
      if ((mine.index < index) != (their.index < other_index)) continue;
      if (std::abs(mine.arrival_ms - their.arrival_ms) > copy_arrival_spread_ms) continue;
      if (cannot_meet(counted(mine, record, mine.index < index),
                      counted(their, other_record, their.index < other_index)))
        return true;
    }
    return false;
  }

 private:
  static constexpr std::size_t repeated = std::numeric_limits<std::size_t>::max();
  struct anchor {
    std::size_t index = 0;
    std::uint64_t order = 0;
    std::uint64_t last_after_loss = 0;
    std::int64_t arrival_ms = 0;
    bool filler = false;
    std::uint64_t before = 0;  // 0 where unknown.
    std::uint64_t after = 0;
  };

  const std::int64_t filler_window_ms_;
  std::vector<tsl::robin_map<std::uint64_t, anchor>> streaks_;
};

// The start or end of a unit of filler tells a place, but comes round with the filler: another streak's sighting of it
// is the longest streak's copy only where the two may be one place, as the offsets and the placing by the orders ask,
// and where the datagrams around them do not differ, for a member that held its copy long may have had it as early
// as a round before. `apart` is called with each other sighting, which is then no copy.
template <typename Apart>
void tell_ends_of_filler_apart(taken_streaks& taken, std::size_t reference,
                               const tsl::robin_map<std::uint64_t, std::size_t>& reference_anchors, Apart apart) {
  const std::vector<saved_buffer_with_hash>& reference_packets = taken.streaks()[reference].packets;
  for (std::size_t streak = 0; streak < taken.streaks().size(); ++streak) {
    if (streak == reference) continue;
    const std::vector<saved_buffer_with_hash>& packets = taken.streaks()[streak].packets;
    for (std::size_t index = 0; index < packets.size(); ++index) {
      const auto copy = reference_anchors.find(packets[index].hash);
      if (copy == reference_anchors.end() || !carries_only_filler(packets[index].record.raw_data.bytes())) continue;
      if (!may_be_one_place(packets[index].record, reference_packets[copy->second].record) ||
          neighbours_differ(packets, index, reference_packets, copy->second))
        apart(streak, index);
    }
  }
}

}  // namespace

bool carries_only_filler(byte_view datagram) {
  const auto packets = ts_packets(without_rtp_header(datagram));
  if (packets.begin() == packets.end()) return false;
  const std::uint16_t pid = ts_get_pid(*packets.begin());
  return pid != ts_null_pid &&
         std::ranges::all_of(packets, [&](const std::uint8_t* packet) { return ts_get_pid(packet) == pid; }) &&
         !carries_content_of(datagram, pid);
}

int sides_told(const std::vector<saved_buffer_with_hash>& packets, std::size_t index) {
  return (next_non_null(packets, index, false) != 0 ? 1 : 0) + (next_non_null(packets, index, true) != 0 ? 1 : 0);
}

// A datagram of filler data comes round byte for byte every sixteen datagrams, and far sooner where the datagrams'
// sizes change, so its fingerprint alone would pair a streak's datagram with another's that came a round later, and
// place it there. Sightings of such bytes count as copies of one datagram only where they reached the fastest member
// within half a round of the first of them, and no streak holds two; the others get fingerprints of their own. The
// times are taken as the longest streak's copies tell them, for a member's measured lateness may be off by more than
// half a round; and where both members' orders place a sighting at the longest streak's copy, it takes that copy's
// fingerprint, whatever the times say: a member that held what followed its own loss tells only the earliest
// that it had each, which may lie rounds before.
void tell_recurring_filler_apart(std::vector<sequence_alignment::sequence>& sequences, taken_streaks& taken,
                                 const level_round& level) {
  constexpr std::int64_t half_round = 8;
  // An odd multiplier that spreads the rounds' fingerprints over all 64 bits.
  constexpr std::uint64_t round_spread = 0x9E37'79B9'7F4A'7C15;
  const std::int64_t window_ms =
      level.effective_bitrate > 0
          ? std::clamp(half_round * level.mean_datagram_bytes * 8 * ms_per_second / level.effective_bitrate,
                       std::int64_t{1}, copy_arrival_spread_ms)
          : copy_arrival_spread_ms;
  struct sighting {
    std::uint64_t hash;
    std::int64_t arrival_ms;
    std::uint16_t streak;
    std::uint16_t index;
    // Of the longest streak's copy: its own index there, the index of the copy that the orders place it at, or past
    // the end.
    std::size_t copy;
  };
  std::vector<std::vector<bool>> filler;
  for (const taken_streaks::streak& streak : taken.streaks()) {
    std::vector<bool>& of_streak = filler.emplace_back(streak.packets.size());
    for (std::size_t index = 0; index < streak.packets.size(); ++index)
      of_streak[index] = is_filler_data(streak.packets[index].record.raw_data.bytes());
  }
  const std::vector<std::int64_t> offsets_ms = arrival_offsets_ms(taken, filler);
  const std::size_t reference = static_cast<std::size_t>(&taken.longest() - taken.streaks().data());
  const std::vector<saved_buffer_with_hash>& reference_packets = taken.streaks()[reference].packets;
  // The datagrams of the longest streak that tell a place and occur once in it, by fingerprint.
  tsl::robin_map<std::uint64_t, std::size_t> reference_anchors;
  for (std::size_t index = 0; index < reference_packets.size(); ++index) {
    if (filler[reference][index] || reference_packets[index].hash == null_datagram_hash()) continue;
    const auto [entry, first] = reference_anchors.try_emplace(reference_packets[index].hash, index);
    if (!first) entry.value() = reference_packets.size();
  }
  for (auto entry = reference_anchors.begin(); entry != reference_anchors.end();) {
    entry = entry->second == reference_packets.size() ? reference_anchors.erase(entry) : std::next(entry);
  }
  std::vector<sighting> fillers;
  // Fingerprints of their own for sightings that nothing places, apart from those of the rounds.
  constexpr std::uint64_t held_apart = std::uint64_t{1} << 63;
  std::uint64_t unplaced_held = 0;
  tell_ends_of_filler_apart(taken, reference, reference_anchors, [&](std::size_t streak, std::size_t index) {
    sequences[streak][index] =
        taken.streaks()[streak].packets[index].hash ^ (++unplaced_held * round_spread) ^ held_apart;
  });
  // Those that the orders place at a copy of the longest streak, with the index of that copy.
  std::vector<std::pair<sighting, std::size_t>> placed;
  for (std::size_t streak = 0; streak < taken.streaks().size(); ++streak) {
    const std::vector<saved_buffer_with_hash>& packets = taken.streaks()[streak].packets;
    // Whether the member lost anything since its streak's latest datagram that tells a place.
    bool lost_since_place = false;
    for (std::size_t index = 0; index < packets.size(); ++index) {
      if (packets[index].hash == null_datagram_hash()) continue;
      if (!filler[streak][index]) {
        // It ends the doubt, unless its member held it too for longer than half a round after the loss: its time then
        // tells no more than the filler's.
        lost_since_place =
            (lost_since_place || packets[index].record.raw_data.flag_a()) && packets[index].record.held_ms > window_ms;
        continue;
      }
      lost_since_place = lost_since_place || packets[index].record.raw_data.flag_a();
      if (streak == reference && lost_since_place && packets[index].record.held_ms > window_ms) {
        // The longest streak's own sighting, held for longer than half a round after a loss of its member: its pace
        // could not count what that loss took, so its time may lie a round or more before the time when its member
        // had it, and the others' sightings of the round at that time need not be of its round.
        sequences[streak][index] = packets[index].hash ^ (++unplaced_held * round_spread) ^ held_apart;
        continue;
      }
      sighting seen{.hash = packets[index].hash,
                    .arrival_ms = packets[index].record.arrival_at_fastest_ms() - offsets_ms[streak],
                    .streak = static_cast<std::uint16_t>(streak),
                    .index = static_cast<std::uint16_t>(index),
                    .copy = streak == reference ? index : reference_packets.size()};
      if (streak != reference) {
        if (const std::optional<std::size_t> copy =
                copy_in_reference(packets, index, reference_packets, reference_anchors, filler[streak])) {
          seen.arrival_ms = reference_packets[*copy].record.arrival_at_fastest_ms();
          seen.copy = *copy;
          placed.emplace_back(seen, *copy);
        } else if (packets[index].record.held_ms > window_ms) {
          // Its member held it for longer than half a round, and nothing but its time would place it: that tells
          // only the earliest that the member had it, and it may lie rounds later, as after a loss of its own.
          sequences[streak][index] = packets[index].hash ^ (++unplaced_held * round_spread) ^ held_apart;
          continue;
        }
      }
      fillers.push_back(seen);
    }
  }
  // Where the same bytes come round within a few datagrams, as where the datagrams' sizes change, half a round of
  // time holds sightings of two rounds. The members' own orders tell them apart: two sightings are of different rounds
  // where one streak holds, before its sighting, a datagram that the other holds after its own, or where the two
  // members count a datagram on the same side of both at distances that cannot be one. Only a datagram that each
  // holds once, and whose copies came within the time that copies lie apart, tells that.
  // Nor is one datagram what two members hold right after, or right before, datagrams of different bytes, having lost
  // nothing between, also where one lost that neighbour but another member's copy of it holds it; nor, where they hold
  // no neighbour in common, what two streaks hold that share no datagram that tells a place, for its bytes may come
  // round within the time that joins them. Made at the first such question, which few attempts ask.
  std::optional<place_anchors> anchors;
  const auto ordered_apart = [&](const sighting& one, const sighting& other) {
    if (!anchors) anchors.emplace(taken, offsets_ms, filler, window_ms);
    const auto record = [&](const sighting& seen) -> const saved_buffer& {
      return taken.streaks()[seen.streak].packets[seen.index].record;
    };
    const auto neighbour = [&](const sighting& seen, bool after) -> std::uint64_t {
      const std::vector<saved_buffer_with_hash>& packets = taken.streaks()[seen.streak].packets;
      const std::size_t later = after ? seen.index + std::size_t{1} : seen.index;
      if (later == 0 || later >= packets.size() || packets[later].record.raw_data.flag_a()) return 0;
      const std::uint64_t hash = packets[after ? later : later - 1].hash;
      return hash != null_datagram_hash() ? hash : 0;
    };
    // Where its member lost what lay on that side, another member's copy of the same datagram may tell: one that came
    // within half a round and holds, right on the other side, the same neighbour, having lost nothing between. Not
    // the other's own copy, which would tell nothing against it.
    const auto told_neighbour = [&](const sighting& seen, bool after, std::uint16_t besides) -> std::uint64_t {
      if (const std::uint64_t own = neighbour(seen, after)) return own;
      const std::uint64_t facing = neighbour(seen, !after);
      if (facing == 0) return 0;
      // The sightings are sorted by their bytes by the time this is asked.
      for (auto copy_at = std::ranges::lower_bound(fillers, seen.hash, {}, &sighting::hash);
           copy_at != fillers.end() && copy_at->hash == seen.hash; ++copy_at) {
        const sighting& copy = *copy_at;
        if (copy.streak == seen.streak || copy.streak == besides ||
            std::abs(copy.arrival_ms - seen.arrival_ms) > window_ms || neighbour(copy, !after) != facing)
          continue;
        if (const std::uint64_t borrowed = neighbour(copy, after)) return borrowed;
      }
      return 0;
    };
    const auto neighbours_differ = [&](bool after) {
      const std::uint64_t mine = told_neighbour(one, after, other.streak);
      const std::uint64_t theirs = told_neighbour(other, after, one.streak);
      return mine != 0 && theirs != 0 && mine != theirs;
    };
    const auto neighbour_shared = [&](bool after) {
      const std::uint64_t mine = neighbour(one, after);
      return mine != 0 && mine == neighbour(other, after);
    };
    return neighbours_differ(false) || neighbours_differ(true) ||
           (!neighbour_shared(false) && !neighbour_shared(true) && !anchors->share_a_place(one.streak, other.streak)) ||
           anchors->lie_on_both_sides(one.streak, one.index, other.streak, other.index) ||
           anchors->counted_apart(one.streak, record(one), one.index, other.streak, record(other), other.index);
  };
  // Of sightings at one time, as of a member that held them all, each placed one right after its copy.
  std::ranges::sort(fillers, {},
                    [](const sighting& seen) { return std::tuple(seen.hash, seen.arrival_ms, seen.copy); });
  // How far in time the sighting lies from the nearest of the round's sightings of other streaks.
  const auto from_others_ms = [&](const sighting& seen, const std::vector<std::size_t>& in_round) {
    std::int64_t nearest = std::numeric_limits<std::int64_t>::max();
    for (const std::size_t member : in_round) {
      if (fillers[member].streak != seen.streak)
        nearest = std::min(nearest, std::abs(fillers[member].arrival_ms - seen.arrival_ms));
    }
    return nearest;
  };
  const auto placed_by_orders = [&](const sighting& seen) {
    return seen.streak != reference && seen.copy != reference_packets.size();
  };
  // Whether another streak holds the same bytes elsewhere than in the round, with the same neighbour as the sighting
  // on one side, each having lost nothing between: the two are then one datagram, which is not the round's. The
  // neighbour counts only where each of the two streaks holds its bytes once, for filler data comes round.
  const auto one_with_another_than_rounds = [&](const sighting& seen, const std::vector<std::size_t>& in_round) {
    const auto neighbour = [&](std::size_t streak, std::size_t index, bool after) -> std::uint64_t {
      const std::vector<saved_buffer_with_hash>& packets = taken.streaks()[streak].packets;
      const std::size_t later = after ? index + 1 : index;
      if (later == 0 || later >= packets.size() || packets[later].record.raw_data.flag_a()) return 0;
      const std::size_t side = after ? later : later - 1;
      return packets[side].hash != null_datagram_hash() ? packets[side].hash : 0;
    };
    const auto held_once = [&](std::size_t streak, std::uint64_t hash) {
      return std::ranges::count(taken.streaks()[streak].packets, hash, &saved_buffer_with_hash::hash) == 1;
    };
    for (std::size_t streak = 0; streak < taken.streaks().size(); ++streak) {
      if (streak == seen.streak) continue;
      const std::vector<saved_buffer_with_hash>& packets = taken.streaks()[streak].packets;
      for (std::size_t index = 0; index < packets.size(); ++index) {
        if (packets[index].hash != seen.hash || std::ranges::any_of(in_round, [&](std::size_t member) {
              return fillers[member].streak == streak && fillers[member].index == index;
            }))
          continue;
        for (const bool after : {false, true}) {
          const std::uint64_t own = neighbour(seen.streak, seen.index, after);
          if (own != 0 && own == neighbour(streak, index, after) && held_once(seen.streak, own) &&
              held_once(streak, own))
            return true;
        }
      }
    }
    return false;
  };
  std::uint64_t round = 0;
  std::uint64_t streaks_in_round = 0;
  std::int64_t round_start_ms = 0;
  std::vector<std::size_t> in_round;
  for (std::size_t at = 0; at < fillers.size(); ++at) {
    const sighting& seen = fillers[at];
    const std::uint64_t bit = std::uint64_t{1} << seen.streak;
    const auto apart_from_round = [&](std::size_t besides) {
      return std::ranges::any_of(
          in_round, [&](std::size_t member) { return member != besides && ordered_apart(fillers[member], seen); });
    };
    const bool within_round =
        at > 0 && fillers[at - 1].hash == seen.hash && seen.arrival_ms - round_start_ms <= window_ms;
    bool same_round = within_round && (streaks_in_round & bit) == 0 && !apart_from_round(fillers.size());
    if (within_round && !same_round && (streaks_in_round & bit) != 0) {
      // A streak holds one datagram of the round at most. Where its later sighting came nearer to the others' than
      // the one that joined first, and nothing in the orders places either, the later is the copy: copies of one
      // datagram reach the fastest member within their paths' jitter, the bytes a few datagrams on that much later.
      // Not where the orders make the later one with another streak's datagram of a later round: the jitter may then
      // have brought the bytes of two rounds that near.
      const auto own =
          std::ranges::find_if(in_round, [&](std::size_t member) { return fillers[member].streak == seen.streak; });
      const sighting& joined = fillers[*own];
      if (!placed_by_orders(joined) && !placed_by_orders(seen) &&
          from_others_ms(seen, in_round) < from_others_ms(joined, in_round) && !apart_from_round(*own) &&
          !one_with_another_than_rounds(seen, in_round)) {
        sequences[joined.streak][joined.index] = joined.hash ^ (++unplaced_held * round_spread) ^ held_apart;
        if (round > 0) sequences[seen.streak][seen.index] = seen.hash ^ (round * round_spread);
        *own = at;
        continue;
      }
    }
    if (same_round) {
      streaks_in_round |= bit;
      in_round.push_back(at);
    } else {
      round = at > 0 && fillers[at - 1].hash == seen.hash ? round + 1 : 0;
      streaks_in_round = bit;
      round_start_ms = seen.arrival_ms;
      in_round.assign(1, at);
    }
    if (round > 0) sequences[seen.streak][seen.index] = seen.hash ^ (round * round_spread);
  }
  // One that the times put in another round than its copy takes the copy's fingerprint all the same, and gives its
  // own to whichever sighting of its streak had that one, so that no streak holds a fingerprint twice.
  for (const auto& [seen, copy] : placed) {
    sequence_alignment::sequence& own = sequences[seen.streak];
    const std::uint64_t wanted = sequences[reference][copy];
    if (own[seen.index] == wanted) continue;
    if (const auto holder = std::ranges::find(own, wanted); holder != own.end()) *holder = own[seen.index];
    own[seen.index] = wanted;
  }
}

void tell_rounds_of_a_loop_apart(std::vector<sequence_alignment::sequence>& sequences, taken_streaks& taken) {
  // Copies of one datagram reach the fastest member within the spread of copies, as far as their members' lateness
  // tells, and far less than a loop of a second takes to come round.
  constexpr std::int64_t rounds_apart_ms = 1000;
  constexpr std::uint64_t other_round = 0xC2B2'AE3D'27D4'EB4F;
  const std::vector<taken_streaks::streak>& streaks = taken.streaks();
  const std::size_t reference = static_cast<std::size_t>(&taken.longest() - streaks.data());
  // The datagrams that tell a place and occur once in their streak, by fingerprint.
  const auto unique_places = [&](std::size_t streak) {
    tsl::robin_map<std::uint64_t, const saved_buffer*> places;
    for (const saved_buffer_with_hash& packet : streaks[streak].packets) {
      if (packet.hash == null_datagram_hash() || is_filler_data(packet.record.raw_data.bytes())) continue;
      const auto [entry, first] = places.try_emplace(packet.hash, &packet.record);
      if (!first) entry.value() = nullptr;
    }
    return places;
  };
  const auto reference_places = unique_places(reference);
  for (std::size_t streak = 0; streak < streaks.size(); ++streak) {
    if (streak == reference) continue;
    // How far apart the two copies came, beyond all the time that their members may have held them.
    std::vector<std::int64_t> gaps;
    for (const auto& [hash, record] : unique_places(streak)) {
      const auto in_reference = reference_places.find(hash);
      if (record == nullptr || in_reference == reference_places.end() || in_reference->second == nullptr) continue;
      gaps.push_back(apart_beyond_holds_ms(*record, *in_reference->second));
    }
    if (gaps.empty()) continue;
    const auto middle = gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2);
    std::ranges::nth_element(gaps, middle);
    if (*middle < rounds_apart_ms) continue;
    for (std::size_t index = 0; index < streaks[streak].packets.size(); ++index) {
      if (streaks[streak].packets[index].hash == null_datagram_hash()) continue;
      sequences[streak][index] ^= other_round * (streak + 1);
    }
  }
}

void tell_replays_apart(std::vector<sequence_alignment::sequence>& sequences, taken_streaks& taken) {
  constexpr std::uint64_t handed_over_again = 0x9E37'79B9'7F4A'7C15;
  const std::vector<taken_streaks::streak>& streaks = taken.streaks();
  for (std::size_t streak = 0; streak < streaks.size(); ++streak) {
    const std::vector<saved_buffer_with_hash>& packets = streaks[streak].packets;
    sequence_alignment::sequence& own = sequences[streak];
    tsl::robin_map<std::uint64_t, std::size_t> copies;
    for (const std::uint64_t fingerprint : own) ++copies[fingerprint];
    for (std::size_t index = 0; index < packets.size(); ++index) {
      if (packets[index].hash == null_datagram_hash() || copies[own[index]] < 2 ||
          !taken.handed_over_again(packets[index].record))
        continue;
      own[index] ^= handed_over_again * (streak + 1);
    }
  }
}

}  // namespace ulvo
