#include "failover/group/recent_output.h"

#include <algorithm>
#include <optional>

#include "failover/packets/arrival_log.h"
#include "failover/packets/stream_continuity.h"
#include "foundation/code_layout.h"

namespace ulvo {

void recent_output::forget_orders_of(const std::string* source) {
  for (sent_datagram& sent : sent_) {
    if (sent.source == source) sent.order = 0;
  }
}

void recent_output::fill(sent_datagram sent) {
  glances_.add(sent.glance);
  if (!sent.place.placed) ++unplaced_;
  sent_.push_back(std::move(sent));
  if (sent_.size() > held_datagrams) {
    sent_datagram& older = sent_[sent_.size() - 1 - held_datagrams];
    if (older.tells_place) older.datagram = {};
  }
}

ULVO_HOT bool recent_output::compare_glances(std::uint64_t glance) const {
  return std::ranges::any_of(sent_, [&](const sent_datagram& sent) { return sent.glance == glance; });
}

ULVO_HOT bool recent_output::holds_bytes(byte_view datagram, std::uint64_t glance) const {
  if (!glances_.may_hold(glance)) return false;
  return std::ranges::any_of(sent_, [&](const sent_datagram& sent) {
    return sent.glance == glance && sent.datagram && std::ranges::equal(datagram, sent.datagram.bytes());
  });
}

const recent_output::sent_datagram* recent_output::latest_with_place(std::uint32_t tag) const {
  const auto found = std::find_if(sent_.rbegin(), sent_.rend(), [&](const sent_datagram& sent) {
    return sent.tells_place && place_tag(sent.fingerprint) == tag;
  });
  return found != sent_.rend() ? &*found : nullptr;
}

std::optional<std::size_t> recent_output::same_bytes_before_last(byte_view datagram, std::uint64_t glance) const {
  // Filler cut short comes round to the same bytes within as few datagrams.
  constexpr std::size_t searched = 8;
  if (sent_.size() < 2 || !last().datagram) return std::nullopt;
  // Its counters meet those of the latest datagram sent that carries one of its PIDs; those sent after that one carry
  // others, as tables and other programmes do.
  std::optional<bool> goes_on;
  for (std::size_t back = 0; back <= std::min(sent_.size() - 1, searched); ++back) {
    const sent_datagram& sent = before_last(back);
    if (!sent.datagram) continue;
    if (!goes_on) goes_on = continues_stream(sent.datagram.bytes(), datagram);
    if (goes_on == true) return std::nullopt;
    if (back > 0 && goes_on == false && sent.glance == glance && std::ranges::equal(datagram, sent.datagram.bytes()))
      return back;
  }
  return std::nullopt;
}

bool recent_output::fits_gap_before_last(byte_view datagram) const {
  if (sent_.size() < 2 || !last().datagram || !before_last(1).datagram) return false;
  const byte_view last_sent = last().datagram.bytes();
  return continues_stream(last_sent, datagram) == false &&
         continues_stream(before_last(1).datagram.bytes(), datagram) == true &&
         continues_stream(datagram, last_sent) == true;
}

bool recent_output::shares_no_pid_with_last_two(byte_view datagram) const {
  if (sent_.size() < 2 || !last().datagram || !before_last(1).datagram) return false;
  return !continues_stream(last().datagram.bytes(), datagram) &&
         !continues_stream(before_last(1).datagram.bytes(), datagram);
}

bool recent_output::lies_where_last_does(byte_view datagram) const {
  if (sent_.size() < 2 || !last().datagram || !before_last(1).datagram) return false;
  const byte_view last_sent = last().datagram.bytes();
  const byte_view before = before_last(1).datagram.bytes();
  return continues_stream(last_sent, datagram) == false && continues_stream(before, datagram) == true &&
         continues_stream(before, last_sent) == true;
}

bool recent_output::holds_copy(const saved_buffer& record, std::uint64_t glance, bool placing,
                               std::int64_t copy_window_ms, std::optional<std::size_t> member_placed_back,
                               bool first_past_own_loss) const {
  constexpr std::size_t searched_for_placed = 16;
  const placed_arrival place = placed_arrival::of(record);
  const byte_view datagram = record.raw_data.bytes();
  std::optional<std::uint64_t> fingerprint;
  // Where the buffer was let go of, the datagram told a place: the same bytes tell it too, with the same fingerprint.
  const auto same_bytes = [&](const sent_datagram& sent) {
    if (sent.datagram) return std::ranges::equal(datagram, sent.datagram.bytes());
    if (!placing) return false;
    if (!fingerprint) fingerprint = record.place_read ? record.fingerprint : place_fingerprint(datagram);
    return *fingerprint == sent.fingerprint;
  };
  // Over the ring's two runs of memory, oldest first, glancing before comparing.
  const auto older_run = sent_.array_one();
  const auto newer_run = sent_.array_two();
  const sent_datagram* const older = older_run.first;
  const sent_datagram* const newer = newer_run.first;
  const std::size_t older_count = older_run.second;
  const std::size_t newer_count = newer_run.second;
  const auto at = [&](std::size_t index) -> const sent_datagram& {
    return index < older_count ? older[index] : newer[index - older_count];
  };
  const std::size_t count = older_count + newer_count;
  // Filler that its own member delivered after one that went out from it, or after its known place, is the next round
  // of the bytes of that one, and of any that went out before it, whatever the member lost between: a member delivers
  // in the stream's order.
  std::optional<std::size_t> own_sent_through;
  const auto came_round_in_its_member = [&](std::size_t index) {
    if (record.source == nullptr) return false;
    if (!own_sent_through) {
      own_sent_through = 0;
      if (is_filler_data(datagram)) {
        if (member_placed_back && *member_placed_back < count) own_sent_through = count - *member_placed_back;
        for (std::size_t later = count; later > 0; --later) {
          const sent_datagram& sent = at(later - 1);
          if (sent.source == record.source && sent.order < record.arrival_order) {
            own_sent_through = std::max(*own_sent_through, later);
            break;
          }
        }
      }
    }
    return index < *own_sent_through;
  };
  // Where its member delivered it first after its exact known place, past a loss of its own, filler that another member
  // sent since that place, placed by its own marks, is weighed as repeats_filler_before_last weighs it: each member's
  // lateness carries its own path's jitter, so two members' copies of one datagram may seem up to twice the window
  // apart. Its next round lies past the last sent, where its member lost all that went out since its place.
  const std::size_t own_loss_from =
      member_placed_back && first_past_own_loss && *member_placed_back < count ? count - *member_placed_back : count;
  const auto copy_among = [&](std::size_t from, std::size_t to, bool unplaced_only) {
    for (std::size_t index = from; index < to; ++index) {
      const sent_datagram& sent = at(index);
      if (sent.glance == glance && !(unplaced_only && sent.place.placed) && !came_round_in_its_member(index) &&
          may_be_copies(place, sent.place, copy_arrival_spread_ms) && same_bytes(sent) &&
          are_copies_of_the_same_bytes(place, sent.place, datagram,
                                       index >= own_loss_from && sent.place.placed && sent.source != record.source
                                           ? 2 * copy_window_ms
                                           : copy_window_ms))
        return true;
    }
    return false;
  };
  if (!place.placed) return copy_among(0, count, false);
  const std::size_t searched_from = count - std::min(count, searched_for_placed);
  return copy_among(searched_from, count, false) || (unplaced_ > 0 && copy_among(0, searched_from, true));
}

}  // namespace ulvo
