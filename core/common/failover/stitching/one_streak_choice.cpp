#include "failover/stitching/one_streak_choice.h"

#include <algorithm>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

#include "failover/packets/stream_continuity.h"
#include "failover/stitching/arrival_spread.h"
#include "failover/stitching/counter_doubts.h"
#include "failover/stitching/first_datagrams.h"
#include "failover/stitching/own_pace.h"
#include "failover/stitching/sent_clock.h"
#include "failover/stitching/sent_seams.h"
#include "failover/stitching/streak_places.h"
#include "foundation/log/log.h"

namespace ulvo {
namespace {

constexpr std::string_view stitching = "compound_stream::make_stitched_queue - ";

std::span<saved_buffer_with_hash> unsent_part(taken_streaks::streak& streak, const sent_history& sent) {
  return std::span(streak.packets).subspan(count_sent(streak, sent));
}

// How far a member's queue is searched for its next datagram with a PCR of its own: well past the spacing of PCRs at
// the rates merged.
constexpr std::size_t own_clock_search_datagrams = 1024;

// How much of the chosen streak, from `from` up to `kept`, goes to the stitched queue: not the null datagrams that end
// it, where anything else is left and its member's own clock tells that it lost something between the datagram before
// them and its next with a PCR of its own. Null datagrams carry no counters, so that loss may lie before them, and the
// stitched queue, which holds back everything else while they wait to be due, would put them in front of all that the
// other members hand over in time of it. They wait in their member's queue instead, where nothing waits for them.
// Where the clock tells no such loss, they go on with the streak: left behind, they would lose their place to copies
// that a stalled member hands over late.
std::size_t up_to_stuffing_after_own_loss(const taken_streaks::streak& chosen, std::size_t from, std::size_t kept) {
  if (kept != chosen.packets.size()) return kept;
  std::size_t end = kept;
  while (end > from && is_null(chosen.packets[end - 1])) --end;
  if (end == kept || end == from) return kept;
  const saved_buffer* own_clock = chosen.owner->queue().own_clock_from_front(own_clock_search_datagrams);
  if (own_clock == nullptr || !clock_tells_loss_between(chosen.packets[end - 1].record, *own_clock)) return kept;
  return end;
}

}  // namespace

std::span<saved_buffer_with_hash> one_streak_choice::choose() {
  const auto came_before_latest_sent = [&](const saved_buffer& record) { return came_before_latest(record, sent_); };
  // Whether another streak's first unsent datagram with media reached the fastest member clearly before the latest
  // that this one's can have, as its member's later datagrams tell: a counter that goes on from the last sent then
  // came round by chance. Not one that came clearly before the latest sent, which is older than what went out. Nor
  // where this streak's member had the last sent, or its own copy of it, right before, losing nothing: its own order
  // ties the two, and only a misjudged lateness, as of a member that catches up, puts its time after the other's.
  const auto another_came_clearly_before = [&](taken_streaks::streak& streak) {
    const std::span<saved_buffer_with_hash> unsent = unsent_part(streak, sent_);
    const saved_buffer_with_hash* own = first_media(unsent);
    if (own == nullptr) return false;
    const std::int64_t latest_ms =
        latest_reach_ms(unsent, static_cast<std::size_t>(own - unsent.data()), paced_doubt_ms);
    return std::ranges::any_of(taken_.streaks(), [&](taken_streaks::streak& other) {
      const saved_buffer_with_hash* first = &other == &streak ? nullptr : first_media(unsent_part(other, sent_));
      return first != nullptr && !came_before_latest_sent(first->record) &&
             first->record.arrival_at_fastest_ms() + first->record.held_ms + copy_arrival_spread_ms < latest_ms;
    });
  };
  const auto continues_sent = [&](taken_streaks::streak& streak) {
    const std::span<saved_buffer_with_hash> unsent = unsent_part(streak, sent_);
    if (opens_right_after_sent(unsent, sent_)) return true;
    if (!goes_on_from_sent(unsent, sent_)) return false;
    if (follows_right_after_own_sent(unsent, streak, sent_)) return true;
    const saved_buffer_with_hash* first = first_media(unsent);
    return !another_came_clearly_before(streak) &&
           (first == nullptr || !came_long_after_last_sent(first->record, sent_));
  };
  // When its first unsent datagram reached the fastest member, by its member's later ones after a loss of its own;
  // never where it holds only null datagrams, or where that one came clearly before the latest sent, even if it was
  // held: it does not go first for its time.
  constexpr std::int64_t never = std::numeric_limits<std::int64_t>::max();
  const auto first_arrival = [&](taken_streaks::streak& streak) {
    const std::span<saved_buffer_with_hash> unsent = unsent_part(streak, sent_);
    const saved_buffer_with_hash* first = first_media(unsent);
    if (first == nullptr || came_before_latest_sent(first->record)) return never;
    return first_reach_ms(unsent, static_cast<std::size_t>(first - unsent.data()), paced_doubt_ms);
  };
  // Null datagrams tell no place, but they tell how far their member had come: one whose streak holds nothing else,
  // as where its thread starved right after them, may yet hand over in time what the chosen streak's member lost
  // after that, and the stitched queue would keep it out. Not one that came clearly before the latest sent.
  const auto reached = [&](taken_streaks::streak& streak) {
    if (const std::int64_t arrival = first_arrival(streak); arrival != never) return arrival;
    const std::span<saved_buffer_with_hash> unsent = unsent_part(streak, sent_);
    if (unsent.empty() || came_before_latest_sent(unsent.front().record)) return never;
    return unsent.front().record.arrival_at_fastest_ms();
  };
  const auto previous = std::ranges::find(taken_.streaks(), sent_.previous_source(),
                                          [](const taken_streaks::streak& streak) { return streak.owner->id(); });
  auto choice = previous;
  bool by_time = false;
  bool by_counters = false;
  if (choice == taken_.streaks().end() || !continues_sent(*choice)) {
    if (const auto continuing = std::ranges::find_if(taken_.streaks(), continues_sent);
        continuing != taken_.streaks().end()) {
      choice = continuing;
    } else {
      std::int64_t soonest = choice != taken_.streaks().end() ? first_arrival(*choice) : never;
      for (auto streak = taken_.streaks().begin(); streak != taken_.streaks().end(); ++streak) {
        const std::int64_t arrival = first_arrival(*streak);
        if (arrival < soonest) {
          soonest = arrival;
          choice = streak;
          by_time = true;
        }
      }
      // Where the members hand over their packets in clumps, times a few datagrams apart are alike. The counters
      // tell more: a streak whose first datagram, or the last of the run from there, the chosen one's, after a loss of
      // its member, goes on from comes right before it, unless it came clearly later, for all the clump it came in.
      // So does one whose first lies in that loss, going on from what was sent and into the chosen member's next
      // datagram that shares a PID with it, where that member lost nothing since its first (see first_datagrams.h).
      if (choice != taken_.streaks().end()) {
        const std::vector<std::vector<std::int64_t>> clumped = taken_.clumped(counter_doubt_ms);
        const auto before = std::ranges::find_if(taken_.streaks(), [&](taken_streaks::streak& other) {
          if (&other == &*choice || first_arrival(other) == never) return false;
          const std::span<const std::int64_t> clumps =
              clumped[static_cast<std::size_t>(&other - taken_.streaks().data())];
          const std::span<const std::int64_t> unsent_clumps = clumps.subspan(count_sent(other, sent_));
          return comes_right_before(unsent_part(other, sent_), unsent_clumps, unsent_part(*choice, sent_), sent_,
                                    counter_doubt_ms) ||
                 lies_in_loss_before(unsent_part(other, sent_), unsent_clumps, unsent_part(*choice, sent_), sent_,
                                     counter_doubt_ms);
        });
        if (before != taken_.streaks().end()) {
          choice = before;
          by_time = false;
          by_counters = true;
        }
      }
      // The member sent from may hold nothing but null datagrams yet, as one that catches up hands over its packets
      // in clumps: where they reached the fastest member before the chosen streak's first datagram, which its member
      // had right after a loss of its own, the member sent from goes on with them, and may yet hand over in time
      // what the other lost.
      if (by_time && previous != taken_.streaks().end() && first_media(unsent_part(*previous, sent_)) == nullptr &&
          reached(*previous) < soonest && first_follows_loss(unsent_part(*choice, sent_))) {
        choice = previous;
        by_time = false;
      }
    }
  }
  bool by_clock = false;
  if (choice != taken_.streaks().end()) {
    if (const auto earlier = lies_before_by_clock(*choice); earlier != taken_.streaks().end()) {
      choice = earlier;
      by_clock = true;
      by_time = false;
      by_counters = false;
    }
  }
  const bool from_previous = choice != taken_.streaks().end() && choice == previous;
  taken_streaks::streak& chosen = choice != taken_.streaks().end() ? *choice : taken_.longest();
  const std::size_t sent_before = from_previous ? 0 : count_sent(chosen, sent_);
  std::int64_t others_soonest = never;
  const saved_buffer* others_first = nullptr;  // The one that came so, where it carries media.
  bool others_hold_stale = false;
  for (taken_streaks::streak& streak : taken_.streaks()) {
    if (&streak == &chosen) continue;
    if (const std::int64_t arrival = reached(streak); arrival < others_soonest) {
      others_soonest = arrival;
      const saved_buffer_with_hash* first = first_media(unsent_part(streak, sent_));
      others_first = first != nullptr ? &first->record : nullptr;
    }
    others_hold_stale = others_hold_stale || (!unsent_part(streak, sent_).empty() && streak.owner->queue().size() > 0);
  }
  const bool holds_nothing_yet = others_soonest == never && taken_.one_holds_nothing_yet();
  bool losses_before_others = true;  // The datagram after each loss passed over came before the others' soonest.
  const std::size_t kept = taken_.up_to_first_loss(
      chosen, sent_before + 1, [&](const saved_buffer* before_loss, const saved_buffer& after_loss, bool first_loss) {
        if (others_soonest == never)
          return first_loss && (others_hold_stale || holds_nothing_yet) && !taken_.is_due(chosen, after_loss);
        const std::int64_t next_ms = after_loss.arrival_at_fastest_ms();
        const bool may_fill = first_loss || others_first == nullptr || before_loss == nullptr ||
                              continues_stream(before_loss->raw_data.bytes(), others_first->raw_data.bytes()) != false;
        if (losses_before_others && may_fill && others_soonest < next_ms - (first_loss ? 0 : after_loss.held_ms))
          return true;
        losses_before_others = losses_before_others && next_ms < others_soonest;
        return false;
      });
  const std::size_t stitched = up_to_stuffing_after_own_loss(chosen, sent_before, kept);
  const std::span<saved_buffer_with_hash> taken_part =
      std::span<saved_buffer_with_hash>(chosen.packets).subspan(sent_before, stitched - sent_before);
  if (from_previous) {
    ULVO_LOG_DEBUG(log_module::failover) << stitching << "chosing sequence from previously active source, "
                                         << chosen.packets.size() << " elements. source: " << chosen.owner->id();
  } else {
    ULVO_LOG_DEBUG(log_module::failover) << stitching
                                         << (by_clock      ? "chosing sequence that the clock puts first "
                                             : by_time     ? "chosing sequence that came first "
                                             : by_counters ? "chosing sequence that comes right before the one that "
                                                             "came first "
                                             : choice != taken_.streaks().end() ? "chosing sequence that continues the "
                                                                                  "sent stream "
                                                                                : "chosing longest sequence ")
                                         << chosen.packets.size() << " elements. source=" << chosen.owner->id();
  }
  if (stitched < kept) {
    ULVO_LOG_DEBUG(log_module::failover) << stitching << "leaving the " << kept - stitched
                                         << " null datagrams that end the chosen sequence, after a loss that its"
                                         << " member's clock tells, to their member. source=" << chosen.owner->id();
  } else if (kept < chosen.packets.size()) {
    ULVO_LOG_DEBUG(log_module::failover) << stitching << "keeping " << kept - sent_before << " of the chosen sequence,"
                                         << " up to a loss of its own that another holds. source="
                                         << chosen.owner->id();
  }
  if (stitched < chosen.packets.size()) taken_.give_back(chosen, stitched);
  for (taken_streaks::streak& streak : taken_.streaks()) {
    if (&streak != &chosen) taken_.give_back(streak, 0);
  }
  return taken_part;
}

std::vector<taken_streaks::streak>::iterator one_streak_choice::lies_before_by_clock(taken_streaks::streak& chosen) {
  const auto none = taken_.streaks().end();
  const saved_buffer_with_hash* own = first_media(unsent_part(chosen, sent_));
  if (own == nullptr) return none;
  // Of each other streak, its first unsent datagram with media, where that may lie before the chosen one's.
  std::vector<const saved_buffer_with_hash*> firsts;
  for (taken_streaks::streak& streak : taken_.streaks()) {
    const saved_buffer_with_hash* first = &streak == &chosen ? nullptr : first_media(unsent_part(streak, sent_));
    const bool may_lie_before =
        first != nullptr && first->hash != own->hash && !came_before_latest(first->record, sent_);
    firsts.push_back(may_lie_before ? first : nullptr);
  }
  if (std::ranges::all_of(firsts, [](const saved_buffer_with_hash* first) { return first == nullptr; })) return none;
  // Each streak's datagrams count as its own alone: copies are not tied across streaks, as filler that comes round
  // would tie two places of the stream. What the spans tell rests on each member's PCRs, its order and its losses,
  // and on the last sent.
  std::vector<sequence_alignment::sequence> sequences;
  for (const taken_streaks::streak& streak : taken_.streaks()) {
    sequences.push_back(hashes_of(streak.packets));
    const std::uint64_t salt = static_cast<std::uint64_t>(sequences.size()) << 56U;
    for (std::uint64_t& hash : sequences.back()) hash ^= salt;
  }
  clock_rate rate = clock_rate_;
  const clock_spans spans(taken_.streaks(), sequences, rate.measure(taken_.streaks()), clock_of_last_sent(sent_));
  const auto place_in = [&](const taken_streaks::streak& streak, const saved_buffer_with_hash* packet) {
    return sequence_and_index{.sequence = static_cast<std::uint16_t>(&streak - taken_.streaks().data()),
                              .index = static_cast<std::uint16_t>(packet - streak.packets.data())};
  };
  auto earliest = none;
  sequence_and_index earliest_place = place_in(chosen, own);
  for (std::size_t streak = 0; streak < firsts.size(); ++streak) {
    if (firsts[streak] == nullptr) continue;
    const sequence_and_index place = place_in(taken_.streaks()[streak], firsts[streak]);
    if (spans.lies_before(place, earliest_place) == true) {
      earliest = taken_.streaks().begin() + static_cast<std::ptrdiff_t>(streak);
      earliest_place = place;
    }
  }
  // A third streak's first that the clock does not place after it may lie before it: the choice stays as it was.
  for (std::size_t streak = 0; earliest != none && streak < firsts.size(); ++streak) {
    if (firsts[streak] == nullptr || taken_.streaks().begin() + static_cast<std::ptrdiff_t>(streak) == earliest)
      continue;
    if (spans.lies_before(earliest_place, place_in(taken_.streaks()[streak], firsts[streak])) != true) return none;
  }
  return earliest;
}

}  // namespace ulvo
