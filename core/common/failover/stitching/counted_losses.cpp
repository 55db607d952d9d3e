/*
 * Makes a callable that tells whether the loss between two datagrams of one streak has room, by
 * the counters, for a datagram of another. It turns away wrong pairings and held datagrams first,
 * then hands the streak, the doubt and what was sent before the streak to counted_into_loss.
 */
#include "failover/stitching/counted_losses.h"

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "failover/merging/sent_history.h"
#include "failover/stitching/sent_seams.h"
#include "failover/stitching/streak_places.h"

namespace ulvo {
namespace {

// The datagram that each streak's counters go on from before its first, where its member's own order ties it there.
std::vector<byte_view> tied_before_streaks(taken_streaks& taken, const sent_history& sent) {
  std::vector<byte_view> before;
  for (taken_streaks::streak& streak : taken.streaks()) {
    const sent_history::own_copy own = streak.own_copy();
    const bool tied = sent.count_already_sent(streak.packets, {&own, 1}) == 0 &&
                      follows_right_after_own_media_sent(streak.packets, streak, sent);
    // One entry goes in for each streak, tied or not, as the lookup below is by streak number; an
    // empty view stands for no tie.
    before.push_back(tied ? sent.last_media_datagram() : byte_view{});
  }
  return before;
}

}  // namespace

sequence_alignment::fitting counted_into_losses(taken_streaks& taken, const sent_history& sent,
                                                counter_doubt came_round) {
  // Asked only of the share that a run leaves out, which most stitchings have none of.
  return [&taken, &sent, came_round = std::move(came_round), before_streak = std::optional<std::vector<byte_view>>()](
             sequence_and_index earlier, sequence_and_index between, sequence_and_index later) mutable {
    const auto record_of = [&](sequence_and_index element) -> const saved_buffer& {
      return taken.streaks()[element.sequence].packets[element.index].record;
    };
    const auto unheld = [&](sequence_and_index element) { return record_of(element).held_ms == 0; };
    if (earlier.sequence != later.sequence || between.sequence == earlier.sequence || !unheld(earlier) ||
        !unheld(between) || !unheld(later))
      return false;
    const auto own = [&](std::size_t index) {
      return sequence_and_index{earlier.sequence, static_cast<std::uint16_t>(index)};
    };
    // Both seams of `between` have to be free of doubt. Without an own datagram to leave off at,
    // only the seam into `next` is asked about.
    const auto trusted = [&](std::optional<std::size_t> left_off, std::size_t next) {
      return !(left_off && came_round(own(*left_off), between)) && !came_round(between, own(next));
    };
    // Worked out on the first call that gets past the checks above and then kept, so a later
    // change to the streaks or the history goes unseen here.
    if (!before_streak) before_streak = tied_before_streaks(taken, sent);
    return counted_into_loss(taken.streaks()[earlier.sequence].packets, earlier.index,
                             record_of(between).raw_data.bytes(), later.index, (*before_streak)[earlier.sequence],
                             trusted);
  };
}

}  // namespace ulvo
