#include "failover/stitching/streak_places.h"

#include <algorithm>

#include "failover/packets/stream_continuity.h"

namespace ulvo {
namespace {

// How far a datagram of a streak lies from another of it, in datagrams: exactly that where its member lost nothing
// between them, else at least that, one more for each loss.
struct distance {
  std::size_t datagrams = 0;
  bool exact = true;
};

distance distance_between(const std::vector<saved_buffer_with_hash>& packets, std::size_t from, std::size_t to) {
  distance apart{.datagrams = to - from};
  for (std::size_t index = from + 1; index <= to; ++index) {
    if (!follows_loss(packets[index])) continue;
    ++apart.datagrams;
    apart.exact = false;
  }
  return apart;
}

// Of two datagrams at these distances from one both streaks hold, whether the first is the nearer: nothing where the
// losses leave it open.
std::optional<bool> nearer(distance first, distance second) {
  if (first.exact && second.exact && first.datagrams != second.datagrams) return first.datagrams < second.datagrams;
  if (first.exact && second.datagrams > first.datagrams) return true;
  if (second.exact && first.datagrams > second.datagrams) return false;
  return std::nullopt;
}

// Where the hash first comes in the hashes from `from` up to before `to`.
std::optional<std::size_t> position_between(const sequence_alignment::sequence& hashes, std::uint64_t hash,
                                            std::size_t from, std::size_t to) {
  for (std::size_t at = from; at < to; ++at) {
    if (hashes[at] == hash) return at;
  }
  return std::nullopt;
}

// Where the hash comes in the hashes, where it comes there once.
std::optional<std::size_t> only_position(const sequence_alignment::sequence& hashes, std::uint64_t hash) {
  const auto first = std::ranges::find(hashes, hash);
  if (first == hashes.end() || std::find(first + 1, hashes.end(), hash) != hashes.end()) return std::nullopt;
  return static_cast<std::size_t>(first - hashes.begin());
}

// The datagram that a member holds right before (or after) a copy of the one of this hash, having lost nothing
// between them, as its hash: only where every member that holds such a neighbour holds the same, and the bytes of both
// tell their places, which filler and stuffing that recur do not.
std::optional<std::uint64_t> held_neighbour(std::span<const taken_streaks::streak> streaks,
                                            std::span<const sequence_alignment::sequence> sequences, std::uint64_t hash,
                                            bool before) {
  std::optional<std::uint64_t> found;
  for (std::size_t streak = 0; streak < streaks.size(); ++streak) {
    const std::vector<saved_buffer_with_hash>& packets = streaks[streak].packets;
    const std::optional<std::size_t> copy = only_position(sequences[streak], hash);
    if (!copy) continue;
    const std::optional<std::size_t> neighbour =
        before ? neighbour_before(packets, *copy) : neighbour_after(packets, *copy);
    if (!neighbour) continue;
    if (!packets[*copy].record.tells_place || !packets[*neighbour].record.tells_place) return std::nullopt;
    if (found && *found != sequences[streak][*neighbour]) return std::nullopt;
    found = sequences[streak][*neighbour];
  }
  return found;
}

// Whether the members' orders put `later` after `earlier`: where, going back from `earlier` over the datagrams that
// the members hold as neighbours, the first that the streak of `later` holds lies before it there; or, going on from
// `later` likewise, the first that the streak of `earlier` holds lies after it. Those between are neither of the two.
bool ordered_over_neighbours(std::span<const taken_streaks::streak> streaks,
                             std::span<const sequence_alignment::sequence> sequences, sequence_and_index earlier,
                             sequence_and_index later) {
  const auto reached = [&](sequence_and_index from, sequence_and_index in, bool back) {
    const sequence_alignment::sequence& hashes = sequences[in.sequence];
    std::optional<std::uint64_t> hash = sequences[from.sequence][from.index];
    for (std::size_t steps = 0; steps < hashes.size(); ++steps) {
      hash = held_neighbour(streaks, sequences, *hash, back);
      if (!hash || *hash == hashes[in.index]) return false;
      if (std::ranges::find(hashes, *hash) == hashes.end()) continue;
      const std::optional<std::size_t> at = only_position(hashes, *hash);
      return at && streaks[in.sequence].packets[*at].record.tells_place && (back ? *at < in.index : *at > in.index);
    }
    return false;
  };
  return reached(earlier, later, true) || reached(later, earlier, false);
}

// The last packet of the PID at or before datagram `from` of the streak, going back no further than its member's last
// loss, with the datagram that holds it (none where that is the one before the streak): nothing where none lies so
// near.
struct left_off_at {
  std::uint8_t counter = 0;
  std::optional<std::size_t> index;
};
std::optional<left_off_at> last_counter_back_from(const std::vector<saved_buffer_with_hash>& packets, std::size_t from,
                                                  byte_view before_streak, std::uint16_t pid) {
  for (std::size_t at = from + 1; at-- > 0;) {
    if (const std::optional<std::uint8_t> last = last_counter(packets[at].record.raw_data.bytes(), pid))
      return left_off_at{.counter = *last, .index = at};
    if (follows_loss(packets[at])) return std::nullopt;
  }
  if (const std::optional<std::uint8_t> last = last_counter(before_streak, pid)) return left_off_at{.counter = *last};
  return std::nullopt;
}

// The first datagram of the streak from `from` on that carries the PID, where its member lost nothing after `from`.
const saved_buffer_with_hash* next_with_pid(const std::vector<saved_buffer_with_hash>& packets, std::size_t from,
                                            std::uint16_t pid) {
  for (std::size_t at = from; at < packets.size(); ++at) {
    if (at > from && follows_loss(packets[at])) return nullptr;
    if (last_counter(packets[at].record.raw_data.bytes(), pid)) return &packets[at];
  }
  return nullptr;
}

// Whether the streak lost what came between `earlier` and `later` once, and holds only null datagrams between them.
bool one_loss_between(const std::vector<saved_buffer_with_hash>& packets, std::size_t earlier, std::size_t later) {
  if (later <= earlier || later >= packets.size()) return false;
  std::size_t losses = 0;
  for (std::size_t at = earlier + 1; at <= later; ++at) {
    if (follows_loss(packets[at])) ++losses;
    if (at < later && !is_null(packets[at])) return false;
  }
  return losses == 1;
}

}  // namespace

bool counted_into_loss(const std::vector<saved_buffer_with_hash>& packets, std::size_t earlier, byte_view between,
                       std::size_t later, byte_view before_streak, const seams_trusted& trusted) {
  if (!one_loss_between(packets, earlier, later)) return false;
  const pid_list carried = pids_missing_from(between, byte_view{});
  return std::any_of(
      carried.pids.begin(), carried.pids.begin() + static_cast<std::ptrdiff_t>(carried.size), [&](std::uint16_t pid) {
        const std::optional<left_off_at> left_off = last_counter_back_from(packets, earlier, before_streak, pid);
        const saved_buffer_with_hash* next = next_with_pid(packets, later, pid);
        const std::optional<std::uint8_t> own = last_counter(between, pid);
        if (!left_off || next == nullptr || !own) return false;
        const byte_view after = next->record.raw_data.bytes();
        return goes_on_from(left_off->counter, after, pid) == false &&
               goes_on_from(left_off->counter, between, pid) == true && goes_on_from(*own, after, pid) == true &&
               (!trusted || trusted(left_off->index, static_cast<std::size_t>(next - packets.data())));
      });
}

const saved_buffer_with_hash* first_media(std::span<const saved_buffer_with_hash> packets) {
  const auto first =
      std::ranges::find_if(packets, [](const saved_buffer_with_hash& packet) { return !is_null(packet); });
  return first != packets.end() ? &*first : nullptr;
}

bool first_follows_loss(std::span<const saved_buffer_with_hash> packets) {
  const saved_buffer_with_hash* first = first_media(packets);
  return first != nullptr && std::any_of(packets.data(), first + 1, follows_loss);
}

std::optional<std::size_t> neighbour_after(const std::vector<saved_buffer_with_hash>& packets, std::size_t index) {
  for (std::size_t next = index + 1; next < packets.size(); ++next) {
    if (follows_loss(packets[next])) return std::nullopt;
    if (!is_null(packets[next])) return next;
  }
  return std::nullopt;
}

std::optional<std::size_t> neighbour_before(const std::vector<saved_buffer_with_hash>& packets, std::size_t index) {
  for (std::size_t previous = index; previous > 0; --previous) {
    if (follows_loss(packets[previous])) return std::nullopt;
    if (!is_null(packets[previous - 1])) return previous - 1;
  }
  return std::nullopt;
}

std::optional<std::size_t> last_null_right_after(const std::vector<saved_buffer_with_hash>& packets,
                                                 std::size_t index) {
  std::optional<std::size_t> last;
  for (std::size_t next = index + 1; next < packets.size() && is_null(packets[next]) && !follows_loss(packets[next]);
       ++next)
    last = next;
  return last;
}

std::optional<std::size_t> first_null_right_before(const std::vector<saved_buffer_with_hash>& packets,
                                                   std::size_t index) {
  std::optional<std::size_t> first;
  for (std::size_t at = index; at > 0 && !follows_loss(packets[at]) && is_null(packets[at - 1]); --at) first = at - 1;
  return first;
}

std::optional<std::size_t> next_media_after(const std::vector<saved_buffer_with_hash>& packets, std::size_t index) {
  for (std::size_t next = index + 1; next < packets.size(); ++next) {
    if (!is_null(packets[next])) return next;
  }
  return std::nullopt;
}

std::optional<std::size_t> last_null_before(const std::vector<saved_buffer_with_hash>& packets, std::size_t index) {
  if (index == 0 || index > packets.size() || !is_null(packets[index - 1])) return std::nullopt;
  return index - 1;
}

bool lost_right_after(const std::vector<saved_buffer_with_hash>& packets, std::size_t index) {
  for (std::size_t next = index + 1; next < packets.size(); ++next) {
    if (follows_loss(packets[next])) return true;
    if (!is_null(packets[next])) return false;
  }
  return false;
}

bool lost_right_before(const std::vector<saved_buffer_with_hash>& packets, std::size_t index) {
  for (std::size_t at = index + 1; at-- > 0;) {
    if (follows_loss(packets[at])) return true;
    if (at > 0 && !is_null(packets[at - 1])) return false;
  }
  return false;
}

std::optional<bool> next_to(const std::vector<saved_buffer_with_hash>& packets, std::size_t earlier,
                            std::size_t later) {
  if (later <= earlier) return false;
  bool lost_between = false;
  for (std::size_t between = earlier + 1; between <= later; ++between) {
    lost_between = lost_between || follows_loss(packets[between]);
    if (between < later && !is_null(packets[between])) return false;
  }
  if (!lost_between) return true;
  return std::nullopt;
}

std::optional<bool> lies_before(const std::vector<saved_buffer_with_hash>& packets,
                                const sequence_alignment::sequence& hashes, std::size_t index,
                                const std::vector<saved_buffer_with_hash>& other_packets,
                                const sequence_alignment::sequence& other_hashes, std::size_t other_index) {
  const auto in_other = [&](std::uint64_t hash, std::size_t from, std::size_t to) {
    return position_between(other_hashes, hash, from, to);
  };
  for (std::size_t anchor = index; anchor-- > 0;) {
    if (hashes[anchor] == null_datagram_hash()) continue;
    const std::optional<std::size_t> other_anchor = in_other(hashes[anchor], 0, other_index);
    if (!other_anchor) continue;
    if (const std::optional<bool> verdict = nearer(distance_between(packets, anchor, index),
                                                   distance_between(other_packets, *other_anchor, other_index)))
      return verdict;
    break;
  }
  for (std::size_t anchor = index + 1; anchor < hashes.size(); ++anchor) {
    if (hashes[anchor] == null_datagram_hash()) continue;
    const std::optional<std::size_t> other_anchor = in_other(hashes[anchor], other_index + 1, other_hashes.size());
    if (!other_anchor) continue;
    // The farther back from it lies the earlier.
    const distance own = distance_between(packets, index, anchor);
    const distance others = distance_between(other_packets, other_index, *other_anchor);
    if (const std::optional<bool> verdict = nearer(others, own)) return verdict;
    // A streak that lost nothing up to that datagram holds every one between: one of the other streak that lies
    // before it and is none of them lies before them all. Only where the bytes of the two and of that datagram tell
    // their places, which filler and stuffing that recur do not; and only where neither member held what it handed
    // over, as a starved member does with a backlog that may lie behind what went out, where a datagram of the
    // other streak put into it would go out again.
    const auto tells = [](const saved_buffer_with_hash& packet) {
      return packet.record.tells_place && packet.record.held_ms == 0;
    };
    if (!tells(packets[anchor]) || !tells(other_packets[*other_anchor]) || !tells(packets[index]) ||
        !tells(other_packets[other_index]))
      return std::nullopt;
    if (others.exact && !in_other(hashes[index], other_index, *other_anchor)) return true;
    if (own.exact && !position_between(hashes, other_hashes[other_index], index, anchor)) return false;
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<bool> lies_before(std::span<const taken_streaks::streak> streaks,
                                std::span<const sequence_alignment::sequence> sequences, sequence_and_index earlier,
                                sequence_and_index later) {
  const std::vector<saved_buffer_with_hash>& packets = streaks[earlier.sequence].packets;
  const std::vector<saved_buffer_with_hash>& other_packets = streaks[later.sequence].packets;
  if (const std::optional<bool> counted = lies_before(packets, sequences[earlier.sequence], earlier.index,
                                                      other_packets, sequences[later.sequence], later.index))
    return counted;
  const std::uint64_t hash = sequences[earlier.sequence][earlier.index];
  const std::uint64_t other_hash = sequences[later.sequence][later.index];
  if (hash == other_hash || is_null(packets[earlier.index]) || is_null(other_packets[later.index])) return std::nullopt;
  const bool before = ordered_over_neighbours(streaks, sequences, earlier, later);
  if (before == ordered_over_neighbours(streaks, sequences, later, earlier)) return std::nullopt;
  return before;
}

}  // namespace ulvo
