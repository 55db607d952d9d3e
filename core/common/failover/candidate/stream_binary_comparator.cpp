#include "failover/candidate/stream_binary_comparator.h"

#include <algorithm>
#include <iomanip>
#include <iterator>
#include <limits>
#include <span>
#include <sstream>
#include <utility>
#include <vector>

#include "failover/packets/arrival_log.h"
#include "failover/packets/datagrams.h"
#include "foundation/code_layout.h"
#include "foundation/log/log.h"

namespace ulvo {
namespace {

constexpr std::int64_t recheck_identical_ms = 1000;
constexpr std::int64_t recheck_different_ms = 2000;
// A member that joins after the first verdict is judged this long after its first packet, and as often again for a
// window, rather than at the next regular check up to two seconds later: what only it has is merged only once it has
// been found alike and its lateness is known.
constexpr std::int64_t joining_verdict_ms = 500;
constexpr std::int64_t min_matches = 4;
constexpr std::int64_t max_offset_spread_ms = 1000;
constexpr std::int64_t stale_after_ms = 3000;
constexpr std::int64_t repeat_ambiguity_ms = 1000;
constexpr std::int64_t pushes_per_counter_log = 500;
// How far a member's lateness may move between two verdicts and still be followed, as where its path's delay grows.
constexpr std::int64_t followed_drift_ms = 1000;
// Verdicts in a row that must find a member this much further off before its lateness is taken to have jumped.
constexpr int jump_confirmations = 3;
constexpr std::size_t latest_pairs = 8;
// How far a drifting member's offsets may go back against the way they move.
constexpr std::int64_t drift_jitter_ms = 100;
// A member that pushed nothing for this long has been silent, and for as long again after it is back, the few copies
// it has brought since cannot tell whether it still carries the stream.
constexpr std::int64_t silence_ms = 1000;
// A member that holds less than one in so many of the datagrams that the reference holds in the window has few there.
constexpr std::int64_t few_copies_ratio = 4;
// How far a pair of datagrams that recur may lie off the offsets of those that do not, as the path's jitter moves it.
constexpr std::int64_t recurring_pair_slack_ms = max_offset_spread_ms / 2;
// How long after the verdict that last judged a member its offset is remembered for it while it is left out.
constexpr std::int64_t offset_remembered_ms = stale_after_ms;

constexpr std::string_view detecting = "stream_binary_comparator::detect_if_identical_locked - ";

// Hashing only these keeps the histories short and their hashes distinctive. Out of line: a member's classifier
// mostly tells it as it reads the packets.
ULVO_RARELY_RUN bool starts_payload_unit(byte_view datagram) {
  for (const std::uint8_t* packet : ts_packets(without_rtp_header(datagram))) {
    if (!ts_has_sync_byte(packet)) return false;
    if (ts_get_payload_unit_start(packet) && ts_get_pid(packet) != ts_null_pid &&
        ts_get_adaptation_field_control(packet) != ts_control_adaptation_field) {
      return true;
    }
  }
  return false;
}

struct match_summary {
  void add(std::int64_t offset_ms, std::int64_t age_ms) {
    ++matches;
    offset_sum_ms += offset_ms;
    min_offset_ms = std::min(min_offset_ms, offset_ms);
    max_offset_ms = std::max(max_offset_ms, offset_ms);
    min_age_ms = std::min(min_age_ms, age_ms);
  }

  std::int64_t mean_offset_ms() const { return (offset_sum_ms + matches / 2) / matches; }
  bool is_convincing() const {
    return matches >= min_matches && max_offset_ms - min_offset_ms <= max_offset_spread_ms &&
           min_age_ms <= stale_after_ms;
  }

  std::int64_t matches = 0;
  std::int64_t offset_sum_ms = 0;
  std::int64_t min_offset_ms = std::numeric_limits<std::int64_t>::max();
  std::int64_t max_offset_ms = std::numeric_limits<std::int64_t>::min();
  std::int64_t min_age_ms = std::numeric_limits<std::int64_t>::max();
};

struct matched_pair {
  std::int64_t their_order = 0;
  std::int64_t offset_ms = 0;
  std::int64_t age_ms = 0;
  bool recurs = false;  // Either sighting replaced an earlier one of the same datagram.
};

match_summary summarise(std::span<const matched_pair> pairs) {
  match_summary summary;
  for (const matched_pair& pair : pairs) summary.add(pair.offset_ms, pair.age_ms);
  return summary;
}

// Of the latest pairs, in the order of our arrivals.
match_summary summarise_latest(std::span<const matched_pair> pairs) {
  return summarise(pairs.last(std::min(pairs.size(), latest_pairs)));
}

// The narrowest range of offsets that holds the most pairs and spans no more than max_offset_spread_ms; where the
// offset is followed from the verdict before, the range must lie within followed_drift_ms of it. Nothing if none
// does.
std::optional<std::pair<std::int64_t, std::int64_t>> most_agreed_offsets(const std::vector<matched_pair>& pairs,
                                                                         std::optional<std::int64_t> followed_ms) {
  std::vector<std::int64_t> offsets(pairs.size());
  std::ranges::transform(pairs, offsets.begin(), &matched_pair::offset_ms);
  std::ranges::sort(offsets);
  const auto near_followed = [&](std::int64_t offset) {
    return !followed_ms || std::abs(offset - *followed_ms) <= followed_drift_ms;
  };
  std::size_t best_first = 0;
  std::size_t best_count = 0;
  for (std::size_t first = 0, last = 0; first < offsets.size(); ++first) {
    if (!near_followed(offsets[first])) continue;
    last = std::max(last, first);
    while (last + 1 < offsets.size() && offsets[last + 1] - offsets[first] <= max_offset_spread_ms &&
           near_followed(offsets[last + 1])) {
      ++last;
    }
    if (last - first + 1 > best_count) {
      best_first = first;
      best_count = last - first + 1;
    }
  }
  if (best_count == 0) return std::nullopt;
  return std::pair{offsets[best_first], offsets[best_first + best_count - 1]};
}

// Whether the offsets of pairs, in the order of our arrivals, move one way from within followed_drift_ms of the
// offset followed, back and forth by no more than a path's jitter, as where a path's delay shrinks or grows steadily.
// A pair from another round of a stream that loops would lie far back against that way.
bool drifts_from(const std::vector<matched_pair>& pairs, std::int64_t followed_ms) {
  if (pairs.empty() || std::abs(pairs.front().offset_ms - followed_ms) > followed_drift_ms) return false;
  const bool shrinking = pairs.back().offset_ms < pairs.front().offset_ms;
  std::int64_t furthest_ms = pairs.front().offset_ms;
  for (const matched_pair& pair : pairs) {
    if (shrinking ? pair.offset_ms > furthest_ms + drift_jitter_ms : pair.offset_ms < furthest_ms - drift_jitter_ms)
      return false;
    furthest_ms = shrinking ? std::min(furthest_ms, pair.offset_ms) : std::max(furthest_ms, pair.offset_ms);
  }
  return true;
}

// Tables that come round to the same bytes every round of their counters recur within the window: where a member is
// late by nearly a round, or by a little more, most of the sightings that it holds pair with the other's of the next
// round, or of the round before, and agree on an offset a round off its lateness. Datagrams that each history holds
// once tell the lateness alone: where enough of them pair, a pair of recurring ones that lies off their offsets joined
// sightings a round apart and is left out, neither counted for nor against the verdict. Without enough of them, as
// where the whole stream loops within the window, the pairs stay as they are.
void leave_out_recurring_pairs_off(std::vector<matched_pair>& pairs, std::optional<std::int64_t> followed_ms) {
  std::vector<matched_pair> once;
  once.reserve(pairs.size());
  std::ranges::copy_if(pairs, std::back_inserter(once), [](const matched_pair& pair) { return !pair.recurs; });
  if (std::ssize(once) < min_matches) return;
  std::optional<std::pair<std::int64_t, std::int64_t>> agreed = most_agreed_offsets(once, followed_ms);
  if (!agreed) agreed = most_agreed_offsets(once, std::nullopt);
  if (!agreed) return;
  std::erase_if(pairs, [&](const matched_pair& pair) {
    return pair.recurs && (pair.offset_ms < agreed->first - recurring_pair_slack_ms ||
                           pair.offset_ms > agreed->second + recurring_pair_slack_ms);
  });
}

// The most pairs that come in the same order in both histories. Copies of one stream do, and a pair that does not
// joined the wrong sighting of a datagram that recurs: it is left out alone, rather than with every pair after it.
std::vector<matched_pair> pairs_in_both_orders(const std::vector<matched_pair>& pairs) {
  constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> ends;  // Of the longest runs so far, by their length less one.
  ends.reserve(pairs.size());
  std::vector<std::size_t> before(pairs.size(), none);
  for (std::size_t index = 0; index < pairs.size(); ++index) {
    const auto place = std::ranges::lower_bound(ends, pairs[index].their_order, {},
                                                [&](std::size_t end) { return pairs[end].their_order; });
    if (place != ends.begin()) before[index] = *(place - 1);
    if (place == ends.end()) {
      ends.push_back(index);
    } else {
      *place = index;
    }
  }
  std::vector<matched_pair> kept;
  kept.reserve(ends.size());
  for (std::size_t index = ends.empty() ? none : ends.back(); index != none; index = before[index]) {
    kept.push_back(pairs[index]);
  }
  std::ranges::reverse(kept);
  return kept;
}

}  // namespace

// A stream that loops, or carries the same tables over and over, repeats datagrams a second or more apart. Each
// sighting then stands for its own place in the stream, and the latest is kept; repeats closer together tell nothing.
ULVO_HOT void stream_binary_comparator::slot_history::add(std::uint64_t hash, history_entry entry) {
  auto [place, is_new] = history.try_emplace(hash, entry);
  if (!is_new && entry.arrival_ms - place->second.arrival_ms < repeat_ambiguity_ms) {
    place.value().repeated = true;
    return;
  }
  place.value() = entry;
  place.value().recurred = !is_new;
  recent.push_back({.hash = hash, .arrival_ms = entry.arrival_ms});
}

ULVO_HOT void stream_binary_comparator::slot_history::expire(std::int64_t until_ms) {
  for (; !recent.empty() && recent.front().arrival_ms <= until_ms; recent.pop_front()) {
    // One look-up for both the test and the erasure: the whole window's sightings pass here.
    const auto found = history.find(recent.front().hash);
    if (found != history.end() && found->second.arrival_ms == recent.front().arrival_ms) history.erase(found);
  }
}

std::string stream_binary_comparator::slot_history::describe() const {
  constexpr int hash_digits = 16;
  std::ostringstream text;
  for (const arrival& sighting : recent) {
    if (!is_current(sighting)) continue;
    text << std::hex << std::setw(hash_digits) << sighting.hash << std::dec << ' ' << sighting.arrival_ms << " | ";
  }
  return text.str();
}

// The first verdict waits for a full window and a second more.
stream_binary_comparator::stream_binary_comparator(std::int64_t window_ms)
    : window_ms_(window_ms),
      last_check_ms_(now_ms() + window_ms + ms_per_second - recheck_different_ms),
      first_verdict_ms_(now_ms() + window_ms + ms_per_second) {}

ULVO_HOT bool stream_binary_comparator::push_packet(std::size_t slot, byte_view datagram, std::int64_t arrival_ms,
                                                    std::optional<std::uint64_t> fingerprint,
                                                    std::optional<bool> starts_unit, bool arrival_told) {
  slot_history& own = slots_.at(slot);
  const std::int64_t order = ++own.pushed;
  if (order % pushes_per_counter_log == 0) [[unlikely]] {
    ULVO_LOG_DEBUG(log_module::failover) << "stream_binary_comparator::push_packet - packets counters:"
                                         << describe_counters();
  }
  if (order == 1) [[unlikely]]
    joined_ms_.store(now_ms(), std::memory_order_relaxed);
  if (!(starts_unit ? *starts_unit : starts_payload_unit(datagram))) {
    ++own.skipped;
    return identical_;
  }
  note_sighting(own, order, datagram, arrival_ms, fingerprint, arrival_told);
  return identical_;
}

ULVO_HOT void stream_binary_comparator::note_sighting(slot_history& own, std::int64_t order, byte_view datagram,
                                                      std::int64_t arrival_ms, std::optional<std::uint64_t> fingerprint,
                                                      bool arrival_told) {
  const std::int64_t now = now_ms();
  const std::int64_t present = note_present(arrival_ms);
  const std::uint64_t hash = fingerprint ? *fingerprint : place_fingerprint(datagram);
  {
    const std::lock_guard lock(own.lock);
    if (own.last_push_ms < now - silence_ms) own.back_since_ms = now;
    own.last_push_ms = now;
    own.add(hash, {.arrival_ms = arrival_ms, .order = order, .arrival_told = arrival_told});
    own.expire(present - window_ms_);
  }
  if (is_check_due(now)) renew_verdict(now);
}

std::int64_t stream_binary_comparator::note_present(std::int64_t arrival_ms) {
  std::int64_t present = present_ms_.load(std::memory_order_relaxed);
  while (present < arrival_ms && !present_ms_.compare_exchange_weak(present, arrival_ms, std::memory_order_relaxed)) {
  }
  return std::max(present, arrival_ms);
}

void stream_binary_comparator::flush_history(std::size_t slot) {
  ULVO_LOG_DEBUG(log_module::failover) << "stream_binary_comparator::flush_history " << slot;
  slot_history& own = slots_.at(slot);
  const std::lock_guard check_lock(check_lock_);
  const std::lock_guard slot_lock(own.lock);
  own.pushed = 0;
  own.skipped = 0;
  own.history.clear();
  own.recent.clear();
  offsets_[slot].reset();
  remembered_[slot].reset();
  jumps_seen_[slot] = 0;
  offsets_changes_.fetch_add(1, std::memory_order_release);
}

stream_binary_comparator::slot_offsets stream_binary_comparator::get_offsets() const {
  const std::lock_guard lock(check_lock_);
  return offsets_;
}

ULVO_HOT bool stream_binary_comparator::is_check_due(std::int64_t now) const {
  const std::int64_t joined_ms = joined_ms_.load(std::memory_order_relaxed);
  const bool joined_lately = now >= first_verdict_ms_ && now - joined_ms >= joining_verdict_ms;
  if (joined_lately && joined_ms > last_check_ms_) return true;
  // It is judged again every half second for a window, as its copies come in.
  if (joined_lately && now - joined_ms <= window_ms_ && now - last_check_ms_ >= joining_verdict_ms) return true;
  return last_check_ms_ + (identical_ ? recheck_identical_ms : recheck_different_ms) < now;
}

void stream_binary_comparator::renew_verdict(std::int64_t now) {
  const std::lock_guard lock(check_lock_);
  if (!is_check_due(now)) return;
  const bool verdict = detect_if_identical_locked(now);
  const log_level level = verdict == identical_ ? log_level::debug : log_level::info;
  ULVO_LOG(level, log_module::failover) << "stream_binary_comparator::push_packet - identical=" << verdict;
  identical_ = verdict;
  last_check_ms_ = now;
  offsets_changes_.fetch_add(1, std::memory_order_release);
}

// A member that has fallen silent, or has only just come back, proves nothing either way: while fewer than two
// members can be compared because of it, the verdict and the offsets stay as they were. Otherwise the others would be
// left to one path for the two seconds until the next verdict, though the returning member's copies are at hand.
bool stream_binary_comparator::detect_if_identical_locked(std::int64_t now) {
  const std::vector<active_slot> active = find_active_slots(now);
  bool one_pushes_but_is_not_active = false;
  for (std::size_t slot = 0; slot < slot_count; ++slot) {
    one_pushes_but_is_not_active =
        one_pushes_but_is_not_active ||
        (slots_[slot].pushed > 0 &&
         std::ranges::none_of(active, [&](const active_slot& each) { return each.slot == slot; }));
  }
  if (active.size() < 2 && identical_ && one_pushes_but_is_not_active) {
    ULVO_LOG_DEBUG(log_module::failover) << detecting << "too few members to compare, keeping the verdict";
    return true;
  }
  const slot_offsets before = std::exchange(offsets_, {});
  if (active.empty()) return false;
  const active_slot reference = *std::ranges::max_element(active, {}, &active_slot::entries);
  offsets_[reference.slot] = 0;
  if (active.size() == 1) {
    remember_offsets(reference.slot, now);
    return false;
  }

  ULVO_LOG_DEBUG(log_module::failover) << detecting << "ref=" << reference.slot << " size=" << reference.entries;
  bool verdict = true;
  bool too_soon_to_tell = false;
  for (const active_slot& other : active) {
    if (other.slot == reference.slot) continue;
    std::optional<std::int64_t> followed;
    bool remembered = false;
    if (before[other.slot] && before[reference.slot]) {
      followed = *before[other.slot] - *before[reference.slot];
    } else {
      followed = remembered_followed(reference.slot, other.slot, before, now);
      remembered = followed.has_value();
    }
    pair_verdict pair = match_slots(reference.slot, other.slot, followed, remembered, now);
    if (pair == pair_verdict::judge_afresh) pair = match_slots(reference.slot, other.slot, std::nullopt, false, now);
    if (pair == pair_verdict::different) verdict = false;
    too_soon_to_tell = too_soon_to_tell || pair == pair_verdict::too_soon_to_tell;
  }
  remember_offsets(reference.slot, now);
  if (verdict && too_soon_to_tell) {
    ULVO_LOG_DEBUG(log_module::failover) << detecting << "a member has only just come back, keeping the verdict";
    return identical_;
  }
  return verdict;
}

// A member that was left out of the verdict before, its history having run dry while it was silent, and has only just
// come back: its lateness is the one remembered, where both were judged within a few seconds. Without it, what its
// thread held and hands over at once would be judged as if it had just joined, and its offsets, spread as widely as
// it was held, would find it different, leaving the others to one path until the next verdict.
std::optional<std::int64_t> stream_binary_comparator::remembered_followed(std::size_t reference, std::size_t other,
                                                                          const slot_offsets& before,
                                                                          std::int64_t now) {
  const auto left_out_and_back = [&](std::size_t slot) {
    if (before[slot]) return false;
    const std::lock_guard lock(slots_[slot].lock);
    return slots_[slot].back_since_ms > now - silence_ms;
  };
  if (!remembered_[reference] || !remembered_[other] || !(left_out_and_back(reference) || left_out_and_back(other)))
    return std::nullopt;
  return *remembered_[other] - *remembered_[reference];
}

// The offsets of this verdict, and for each slot that it left out, the one remembered, told against its reference.
void stream_binary_comparator::remember_offsets(std::size_t reference, std::int64_t now) {
  const slot_offsets earlier = remembered_;
  for (std::size_t slot = 0; slot < slot_count; ++slot) {
    if (offsets_[slot]) {
      remembered_[slot] = offsets_[slot];
      remembered_ms_[slot] = now;
    } else if (earlier[slot] && earlier[reference] && now - remembered_ms_[slot] <= offset_remembered_ms) {
      remembered_[slot] = *earlier[slot] - *earlier[reference];
    } else {
      remembered_[slot].reset();
    }
  }
}

std::vector<stream_binary_comparator::active_slot> stream_binary_comparator::find_active_slots(std::int64_t now) {
  const std::int64_t present = std::min(now, present_ms());
  std::vector<active_slot> active;
  for (std::size_t index = 0; index < slot_count; ++index) {
    slot_history& slot = slots_[index];
    const std::lock_guard lock(slot.lock);
    if (slot.recent.empty()) continue;
    slot.expire(present - window_ms_);
    const std::size_t entries = slot.history.size();
    if (entries < min_matches) {
      ULVO_LOG_DEBUG(log_module::failover) << detecting << "i=" << index << " too little packets, skipping " << entries;
    } else if (const std::int64_t age = present - slot.recent.back().arrival_ms; age >= stale_after_ms) {
      ULVO_LOG_DEBUG(log_module::failover)
          << detecting << "i=" << index << " too old packets, skipping. age=" << age << " packets=" << entries;
    } else {
      active.push_back({.slot = index, .entries = entries});
    }
  }
  return active;
}

// Where the stream loops within the window, a member late by some time matches by its bytes as well as one early by
// the rest of the loop. A growing delay moves the offset a little at a time, never by a round: so the offset found
// before is followed, and one far from it is taken only once some verdicts in a row find it.
//
// A member that has only just come back from a silence holds few copies yet, all the more where its thread hands them
// over in clumps: where those few agree with the offset followed, or none has been matched yet, that tells nothing
// either way, and the verdict before stands until the next one. So it is with one whose copies come nearly a window
// late, as where its path slows down by that much: the window keeps only the last few of them.
stream_binary_comparator::pair_verdict stream_binary_comparator::match_slots(std::size_t reference, std::size_t other,
                                                                             std::optional<std::int64_t> followed_ms,
                                                                             bool followed_remembered,
                                                                             std::int64_t now) {
  slot_history& ours = slots_[reference];
  slot_history& theirs = slots_[other];
  const std::scoped_lock locks(ours.lock, theirs.lock);
  const bool just_back =
      followed_ms && (ours.back_since_ms > now - silence_ms || theirs.back_since_ms > now - silence_ms);
  const std::int64_t present = std::min(now, present_ms());
  // Nor can one that has been silent for a while, but not yet for long enough to be left out: what is left of its
  // history expires copy by copy, and the last few copies, whether or not they pair alike, were judged before.
  const bool silent = followed_ms && (ours.last_push_ms < now - silence_ms || theirs.last_push_ms < now - silence_ms);

  // What it pushes now counts as had nearly a window ago, so that it holds a mere few of what the reference holds,
  // which may pair with none of the reference's yet. So it is too where it had fewer still at the verdict before, too
  // few to be judged, and so no offset to follow: then its latest copy counts as had more than half a window ago,
  // while a member that carries another stream, sparser, has its latest at hand.
  const bool comes_late = !theirs.recent.empty() && present - theirs.recent.back().arrival_ms > window_ms_ / 2;
  const bool holds_few = std::ssize(theirs.history) * few_copies_ratio < std::ssize(ours.history);
  const bool holds_only_late_few = (followed_ms || comes_late) && holds_few;
  // Nor do the few copies of a member that has only just joined a group found alike, ahead of the others, where the
  // reference has none of them yet.
  const bool joins = !followed_ms && identical_;

  // In the order of our arrivals.
  std::vector<matched_pair> pairs;
  pairs.reserve(ours.recent.size());
  for (const arrival& sighting : ours.recent) {
    const auto found = theirs.history.find(sighting.hash);
    if (found == theirs.history.end()) continue;
    const auto mine = ours.history.find(sighting.hash);
    if (mine == ours.history.end() || mine->second.arrival_ms != sighting.arrival_ms) continue;
    const history_entry& our = mine->second;
    const history_entry& their = found->second;
    const std::int64_t offset = their.arrival_ms - our.arrival_ms;
    // A member that was silent has only the earlier sighting of what recurs, and the other only the later one: that
    // pair lies a round of the stream off, and so off the offset followed too.
    const bool pairs_sightings_apart = (our.recurred || their.recurred) &&
                                       std::abs(offset) > max_offset_spread_ms / 2 &&
                                       !(followed_ms && std::abs(offset - *followed_ms) <= max_offset_spread_ms / 2);
    // Nor does one whose time was only that of its member's hand-over after a stall of its own thread: paired, it
    // would make that member seem late by as long as it stalled, for every datagram it has had and will have.
    if (our.repeated || their.repeated || !our.arrival_told || !their.arrival_told || std::abs(offset) > window_ms_ ||
        pairs_sightings_apart) {
      continue;
    }
    pairs.push_back({.their_order = their.order,
                     .offset_ms = offset,
                     .age_ms = present - std::max(our.arrival_ms, their.arrival_ms),
                     .recurs = our.recurred || their.recurred});
  }
  leave_out_recurring_pairs_off(pairs, followed_ms);
  if (pairs.empty()) {
    ULVO_LOG_DEBUG(log_module::failover) << detecting << "s1=" << reference << " s2=" << other << " no matches";
    ULVO_LOG_DEBUG(log_module::failover) << detecting << "s1: " << ours.describe() << "s2: " << theirs.describe();
    const bool tells_nothing = just_back || silent || holds_only_late_few || (joins && holds_few);
    if (tells_nothing) offsets_[other] = followed_ms;
    return tells_nothing ? pair_verdict::too_soon_to_tell : pair_verdict::different;
  }

  // A datagram that the stream carries twice, a second or two apart, pairs with the wrong copy where each path has
  // lost the other one. Such a pair lies far from the offset that the rest agree on, and is left out.
  std::optional<std::pair<std::int64_t, std::int64_t>> agreed_offsets = most_agreed_offsets(pairs, followed_ms);
  // Back off the lateness remembered for it, as with a path of another delay: it is judged as one that joins.
  if (!agreed_offsets && followed_remembered) return pair_verdict::judge_afresh;
  const bool jumped = !agreed_offsets;
  jumps_seen_[other] = jumped ? jumps_seen_[other] + 1 : 0;
  if (jumped) agreed_offsets = most_agreed_offsets(pairs, std::nullopt);
  std::vector<matched_pair> agreed;
  agreed.reserve(pairs.size());
  std::ranges::copy_if(pairs, std::back_inserter(agreed), [&](const matched_pair& pair) {
    return pair.offset_ms >= agreed_offsets->first && pair.offset_ms <= agreed_offsets->second;
  });
  const std::vector<matched_pair> kept = pairs_in_both_orders(agreed);
  match_summary summary = summarise(kept);
  // The latest pairs tell the lateness now, where a path's delay grows; all of them tell whether it is one stream.
  match_summary latest = summarise_latest(kept);
  const bool agreeing = summary.matches * 4 >= std::ssize(pairs) * 3;
  bool convincing = summary.is_convincing() && agreeing;
  // A path whose delay shrinks or grows fast moves its member's lateness by more over the window than the offsets may
  // spread: catching up, it may hand over a second of copies at once. Where the member was found alike at the verdict
  // before, copies that pair in both orders, with offsets that move one way from the offset followed, still tell one
  // stream; the latest of them tell the lateness now. Not those of a silent member: what is left of its history pairs
  // with ever later copies of the other's, which moves their offsets one way too.
  if (!convincing && !jumped && !silent && identical_ && followed_ms) {
    const std::vector<matched_pair> in_order = pairs_in_both_orders(pairs);
    const match_summary drifting = summarise(in_order);
    if (drifting.matches >= min_matches && drifting.min_age_ms <= stale_after_ms &&
        drifting.matches * 4 >= std::ssize(pairs) * 3 && drifts_from(in_order, *followed_ms)) {
      ULVO_LOG_DEBUG(log_module::failover)
          << detecting << "s1=" << reference << " s2=" << other << " lateness drifts from " << *followed_ms << " to "
          << in_order.back().offset_ms << ", matches=" << drifting.matches;
      summary = drifting;
      latest = summarise_latest(in_order);
      convincing = true;
    }
  }
  // Nor, where they agree, do those of one that has only just joined: it stands by until the next verdict, and the
  // others stay merged meanwhile.
  // Nor what one that comes back after its thread was held hands over at once: the copies that it held come late by
  // as long as it was held, which may spread their offsets wider than a path's do. Where most of them pair at the
  // offset followed, they tell nothing against it.
  const bool held_back_at_offset =
      just_back && summary.matches >= min_matches && summary.matches * 2 >= std::ssize(pairs);
  // A silent member's few copies tell nothing even where they pair a round of the stream off: it has only the earlier
  // sighting of a table that recurs, and the other only the later one, where it lost the earlier to a burst.
  // Nor do the few pairs of one just back that was held for longer than a round of a stream that loops: it hands over
  // each datagram of that round twice at once, which tells nothing, and what pairs besides is mostly what the other
  // lost a round before, off the offset by as long as it was held.
  const bool too_soon_to_tell =
      !convincing &&
      ((summary.matches < min_matches && silent) ||
       (!jumped &&
        ((summary.matches < min_matches && (just_back || holds_only_late_few || joins) && agreeing) ||
         (summary.matches < min_matches && just_back && std::ssize(pairs) < 2 * min_matches) || held_back_at_offset)));
  if (too_soon_to_tell) {
    offsets_[other] = followed_ms;
  } else if (jumped && jumps_seen_[other] < jump_confirmations) {
    offsets_[other] = followed_ms;
  } else if (summary.matches > 0) {
    offsets_[other] = latest.mean_offset_ms();
    jumps_seen_[other] = 0;
  }
  ULVO_LOG_DEBUG(log_module::failover) << detecting << "s1=" << reference << " s2=" << other
                                       << " matches=" << summary.matches << " of " << pairs.size()
                                       << " offset=" << (summary.matches > 0 ? latest.mean_offset_ms() : 0)
                                       << " minofs=" << summary.min_offset_ms << " maxofs=" << summary.max_offset_ms
                                       << " minage=" << summary.min_age_ms << " followed=" << followed_ms.value_or(0)
                                       << " jumped=" << jumps_seen_[other] << " just_back=" << just_back
                                       << " silent=" << silent;
  if (too_soon_to_tell) return pair_verdict::too_soon_to_tell;
  return convincing ? pair_verdict::same : pair_verdict::different;
}

std::string stream_binary_comparator::describe_counters() const {
  std::ostringstream text;
  for (const slot_history& slot : slots_) text << ' ' << slot.skipped << '/' << slot.pushed;
  return text.str();
}

}  // namespace ulvo
