#include "failover/stitching/taken_streaks.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "failover/candidate/arrival_pace.h"
#include "failover/packets/datagram_hash.h"
#include "failover/packets/datagrams.h"
#include "failover/packets/stream_position.h"
#include "failover/stitching/given_back_order.h"
#include "foundation/log/log.h"

namespace ulvo {
namespace {

constexpr std::string_view stitching = "compound_stream::make_stitched_queue - ";

}  // namespace

taken_streaks::taken_streaks(const level_round& round, const sent_history& sent, std::size_t length,
                             std::size_t max_length, const given_back_order* given_back)
    : round_(round), sent_(sent), given_back_(given_back), max_length_(max_length) {
  std::vector<compound_stream_candidate_status*> ahead;
  for (auto& [id, status] : round.candidates) {
    if (const usability usable = is_usable(status); usable != usability::usable) {
      if (usable == usability::ahead) ahead.push_back(&status);
      continue;
    }
    take(status, length);
  }
  if (streaks_.empty()) return;
  take_those_within_reach(ahead, length);
  even_spans();
  search_common_ground();
  if (has_common_ground()) even_ends();
}

taken_streaks::usability taken_streaks::is_usable(const compound_stream_candidate_status& status) const {
  const auto skip = [&](std::string_view reason) {
    ULVO_LOG_DEBUG(log_module::failover) << stitching << "skipping candidate " << status.id()
                                         << " status=" << status.role << reason;
    return usability::left_out;
  };
  if (status.role == candidate_role::set_aside) return skip("");
  if (status.current() == nullptr) return skip(" does not have buffers.");
  // The very datagram after the last one sent lies nowhere ahead, however young it looks: a member whose path's
  // delay shrinks handed it over when it was later than it is now, and by its lateness now it seems to have come
  // after the others' copies. Nor does one that its own marks place within the margin of the nearly due after it, as
  // they place the next datagram where it begins the span of another PCR.
  if (!round_.is_nearly_due(status) && !sent_.is_followed_directly_by(*status.current()) &&
      !sent_.is_followed_within(*status.current(), round_.method, level_round::nearly_due_margin_ms))
    return usability::ahead;
  return usability::usable;
}

void taken_streaks::take(compound_stream_candidate_status& status, std::size_t length) {
  saved_buffer_list records;
  status.queue().fetch_n_packets(round_.method, length, records, max_length_);
  if (!records.empty()) append(streaks_.emplace_back(streak{.owner = &status}), std::move(records));
}

// The streaks taken reach as far as the latest that their members had any of their packets, as the pace dates them;
// a member whose front came no later than that lies within their stretch of the stream, however young its front
// looks: left out, its datagrams there would go out after the others' later ones, or not at all. Only times that tell
// when a member had the packet count: one handed over unpaced after a pause may have come long before. So does a
// member whose front the last stitching gave back, whatever its time: that stitching placed it among the others'
// datagrams and gave it back only to wait, until due, for a member that might still hand over what every streak lost;
// timed by a stalled thread's hand-over, it would not be due when the others' copies are, and they would go out alone,
// past what only it holds.
void taken_streaks::take_those_within_reach(std::span<compound_stream_candidate_status* const> ahead,
                                            std::size_t length) {
  if (ahead.empty()) return;
  std::int64_t reach_ms = std::numeric_limits<std::int64_t>::min();
  for (const streak& taken : streaks_) {
    for (const saved_buffer_with_hash& packet : taken.packets) {
      if (packet.record.time_tells_arrival())
        reach_ms = std::max(reach_ms, taken.owner->arrival_at_fastest_ms(packet.record));
    }
  }
  for (compound_stream_candidate_status* status : ahead) {
    const saved_buffer& front = *status->current();
    const bool given_back = given_back_ != nullptr && given_back_->holds(front);
    if (!given_back && (!front.time_tells_arrival() || status->arrival_at_fastest_ms(front) > reach_ms)) {
      ULVO_LOG_DEBUG(log_module::failover)
          << stitching << "skipping candidate " << status->id() << " status=" << status->role << " is too far ahead.";
      continue;
    }
    ULVO_LOG_DEBUG(log_module::failover) << stitching << "taking candidate " << status->id()
                                         << ", which came within the reach of the others' streaks";
    take(*status, length);
  }
  // In the order of the candidates, as the rest of stitching finds them.
  std::ranges::sort(streaks_, std::less<>{}, &streak::owner);
}

void taken_streaks::count(const saved_buffer_with_hash& packet) {
  if (is_null(packet)) {
    null_marks_.push_back(packet.record.marks[round_.method]);
    return;
  }
  ++seen_[packet.hash].count;
}

void taken_streaks::append(streak& target, saved_buffer_list records) {
  for (saved_buffer& record : records) {
    record.lateness_ms = target.owner->lateness_of(record);
    count(target.packets.emplace_back(std::move(record)));
  }
}

std::size_t taken_streaks::extend(streak& target, std::size_t wanted_length) {
  const std::size_t length = std::min(wanted_length, max_length_);
  if (length <= target.packets.size()) return 0;
  saved_buffer_list records;
  const std::size_t added =
      target.owner->queue().fetch_up_to_n_classified_packets(round_.method, length - target.packets.size(), records);
  append(target, std::move(records));
  return added;
}

std::size_t taken_streaks::extend_past_losses(streak& target, std::size_t length) {
  const std::size_t length_before = target.packets.size();
  if (length <= length_before || length > max_length_) return 0;
  const std::size_t missing = length - length_before;
  saved_buffer_list records;
  target.owner->queue().fetch_n_packets(round_.method, missing, records, missing);
  append(target, std::move(records));
  return target.packets.size() - length_before;
}

void taken_streaks::even_spans() {
  const std::int64_t longest_span_ms = std::ranges::max_element(streaks_, {}, &streak::span_ms)->span_ms();
  for (streak& taken : streaks_) {
    const auto missing = static_cast<std::size_t>(round_.datagrams_passing_in(longest_span_ms - taken.span_ms()));
    if (missing == 0) continue;
    ULVO_LOG_DEBUG(log_module::failover) << stitching << "adding " << missing << " to stream " << taken.owner->id();
    const std::size_t added = extend(taken, taken.packets.size() + missing);
    ULVO_LOG_DEBUG(log_module::failover) << stitching << "added " << added << "/" << missing << " to stream "
                                         << taken.owner->id();
  }
}

void taken_streaks::search_common_ground() {
  const std::size_t longest_at_first = longest().packets.size();
  for (std::size_t length = longest_at_first; length <= max_length_ && !has_common_ground(); ++length) {
    const bool enlarged = length > longest_at_first;
    if (enlarged) {
      ULVO_LOG_DEBUG(log_module::failover)
          << stitching << "no common ground packets found in sequences, enlarging longest streak to " << length
          << " id=" << round_.settings.name;
    }
    std::size_t added = 0;
    for (streak& taken : streaks_) added += extend_past_losses(taken, length);
    if (enlarged && added == 0) {
      ULVO_LOG_DEBUG(log_module::failover) << stitching << "no additional packets available. longest streak=" << length
                                           << " id=" << round_.settings.name;
      return;
    }
  }
}

// Where one streak reaches further than another, its losses there would stay unrepaired, and a last packet that the
// other has lost would have no place in the alignment.
void taken_streaks::even_ends() {
  const auto leads = [this](const streak& taken) { return ends_beyond_another(taken); };
  while (std::ranges::any_of(streaks_, leads)) {
    const bool all_lead = std::ranges::all_of(streaks_, leads);
    std::size_t added = 0;
    for (streak& taken : streaks_) {
      if (all_lead || !leads(taken)) added += extend_past_losses(taken, taken.packets.size() + 1);
    }
    if (added == 0) return;
  }
}

// Filler data comes round to the same bytes within a few datagrams, so that the others' copies of a streak's last
// filler may be of another round, and the streak may end well before them or beyond them. Its end is told by its last
// datagram that tells a place, where it holds one.
bool taken_streaks::ends_beyond_another(const streak& taken) const {
  const auto tells_a_place = [](const saved_buffer_with_hash& packet) {
    return !is_null(packet) && !(packet.record.raw_data && is_filler_data(packet.record.raw_data.bytes()));
  };
  auto last = std::find_if(taken.packets.rbegin(), taken.packets.rend(), tells_a_place);
  if (last == taken.packets.rend()) last = std::find_if_not(taken.packets.rbegin(), taken.packets.rend(), is_null);
  return last != taken.packets.rend() && seen_.at(last->hash).count < streaks_.size();
}

bool taken_streaks::shares_with_another(const streak& taken) const {
  return std::ranges::any_of(taken.packets, [&](const saved_buffer_with_hash& packet) {
    if (is_null(packet)) return false;
    const std::size_t own =
        static_cast<std::size_t>(std::ranges::count(taken.packets, packet.hash, &saved_buffer_with_hash::hash));
    return seen_.at(packet.hash).count > own;
  });
}

void taken_streaks::leave_out_stale(std::int64_t sent_arrival_ms) {
  if (streaks_.size() < 3 || has_common_ground()) return;
  const auto stale = [&](const streak& taken) {
    return !shares_with_another(taken) && std::ranges::all_of(taken.packets, [&](const saved_buffer_with_hash& packet) {
      return is_null(packet) || packet.record.arrival_at_fastest_ms() + packet.record.held_ms < sent_arrival_ms;
    });
  };
  std::vector<bool> left_out;
  for (const streak& taken : streaks_) left_out.push_back(stale(taken));
  const auto kept = static_cast<std::size_t>(std::ranges::count(left_out, false));
  if (kept < 2 || kept == streaks_.size()) return;
  // Common ground of the rest: a datagram that each of them holds.
  const bool rest_share = std::any_of(seen_.begin(), seen_.end(), [&](const auto& entry) {
    for (std::size_t at = 0; at < streaks_.size(); ++at) {
      if (left_out[at]) continue;
      if (std::ranges::find(streaks_[at].packets, entry.first, &saved_buffer_with_hash::hash) ==
          streaks_[at].packets.end())
        return false;
    }
    return true;
  });
  if (!rest_share) return;
  std::vector<streak> rest;
  for (std::size_t at = 0; at < streaks_.size(); ++at) {
    if (!left_out[at]) {
      rest.push_back(std::move(streaks_[at]));
      continue;
    }
    ULVO_LOG_DEBUG(log_module::failover) << stitching << "leaving out " << streaks_[at].owner->id()
                                         << ", which holds only what came before the last sent";
    give_back(streaks_[at], 0);
    left_out_stale_ = true;
  }
  streaks_ = std::move(rest);
  recount();
  even_ends();
}

namespace {

// How many of the streak's packets reach up to its last that `with` holds too: 0 where it holds none.
std::size_t length_shared_with(const taken_streaks::streak& taken, const taken_streaks::streak& with) {
  for (std::size_t length = taken.packets.size(); length > 0; --length) {
    const saved_buffer_with_hash& packet = taken.packets[length - 1];
    if (packet.hash != null_datagram_hash() &&
        std::ranges::find(with.packets, packet.hash, &saved_buffer_with_hash::hash) != with.packets.end())
      return length;
  }
  return 0;
}

// Whether a streak kept to `lengths` holds the streak's first datagram past what it keeps.
bool lies_beyond(const taken_streaks::streak& taken, std::span<const taken_streaks::streak> streaks,
                 std::span<const std::size_t> lengths) {
  const auto first = std::ranges::find_if(
      taken.packets, [](const saved_buffer_with_hash& packet) { return packet.hash != null_datagram_hash(); });
  if (first == taken.packets.end()) return false;
  for (std::size_t at = 0; at < streaks.size(); ++at) {
    if (lengths[at] == 0) continue;
    const auto rest = std::span(streaks[at].packets).subspan(lengths[at]);
    if (std::ranges::find(rest, first->hash, &saved_buffer_with_hash::hash) != rest.end()) return true;
  }
  return false;
}

// Whether a streak kept to `lengths` holds a copy of each datagram of the streak within what it keeps, null datagrams
// aside: then the streak has nothing that those kept lack. Not where one of them is filler data, whose bytes come round
// a few datagrams on, so that a copy of them may be another datagram; nor where the streak holds only null datagrams,
// which tell no place.
bool held_within_kept(const taken_streaks::streak& taken, std::span<const taken_streaks::streak> streaks,
                      std::span<const std::size_t> lengths) {
  bool holds_datagram = false;
  for (const saved_buffer_with_hash& packet : taken.packets) {
    if (packet.hash == null_datagram_hash()) continue;
    if (packet.record.raw_data && is_filler_data(packet.record.raw_data.bytes())) return false;
    bool held = false;
    for (std::size_t at = 0; at < streaks.size() && !held; ++at) {
      const auto part = std::span(streaks[at].packets).first(lengths[at]);
      held = std::ranges::find(part, packet.hash, &saved_buffer_with_hash::hash) != part.end();
    }
    if (!held) return false;
    holds_datagram = true;
  }
  return holds_datagram;
}

}  // namespace

std::optional<std::vector<std::size_t>> lengths_within_stretch_of(std::span<const taken_streaks::streak> streaks,
                                                                  std::size_t own) {
  std::vector<std::size_t> lengths;
  for (const taken_streaks::streak& taken : streaks)
    lengths.push_back(&taken == &streaks[own] ? taken.packets.size() : length_shared_with(taken, streaks[own]));
  const auto kept = static_cast<std::size_t>(std::ranges::count_if(lengths, [](std::size_t n) { return n > 0; }));
  if (kept < 2 || kept == streaks.size()) return std::nullopt;
  // Common ground of those kept: a datagram of the sender's streak that each holds within what it keeps.
  const bool kept_share = std::ranges::any_of(streaks[own].packets, [&](const saved_buffer_with_hash& packet) {
    if (packet.hash == null_datagram_hash()) return false;
    for (std::size_t at = 0; at < streaks.size(); ++at) {
      if (lengths[at] == 0) continue;
      const auto part = std::span(streaks[at].packets).first(lengths[at]);
      if (std::ranges::find(part, packet.hash, &saved_buffer_with_hash::hash) == part.end()) return false;
    }
    return true;
  });
  if (!kept_share) return std::nullopt;
  // One left out must lie wholly beyond the stretch kept, as a kept streak tells by holding its first datagram past
  // what it keeps, or hold nothing that those kept lack within it, as a stalled member's front that the member sent
  // from lost and another had.
  for (std::size_t at = 0; at < streaks.size(); ++at) {
    if (lengths[at] == 0 && !lies_beyond(streaks[at], streaks, lengths) &&
        !held_within_kept(streaks[at], streaks, lengths))
      return std::nullopt;
  }
  return lengths;
}

void taken_streaks::keep_to_stretch_of(std::string_view source) {
  if (streaks_.size() < 3 || has_common_ground()) return;
  const auto own = std::ranges::find(streaks_, source, [](const streak& taken) { return taken.owner->id(); });
  if (own == streaks_.end()) return;
  const std::optional<std::vector<std::size_t>> lengths =
      lengths_within_stretch_of(streaks_, static_cast<std::size_t>(own - streaks_.begin()));
  if (!lengths) return;
  // One left out that holds nothing of its own hands over what lies past the others only later, as a stale one does.
  for (std::size_t at = 0; at < streaks_.size(); ++at) {
    if ((*lengths)[at] == 0 && held_within_kept(streaks_[at], streaks_, *lengths)) left_out_stale_ = true;
  }
  std::vector<streak> rest;
  for (std::size_t at = 0; at < streaks_.size(); ++at) {
    const std::size_t length = (*lengths)[at];
    if (length < streaks_[at].packets.size()) {
      ULVO_LOG_DEBUG(log_module::failover)
          << stitching << "keeping " << length << " of " << streaks_[at].packets.size() << " from "
          << streaks_[at].owner->id() << ", up to its last shared with the member sent from";
    }
    give_back(streaks_[at], length);
    if (length > 0) rest.push_back(std::move(streaks_[at]));
  }
  streaks_ = std::move(rest);
  recount();
}

void taken_streaks::recount() {
  seen_.clear();
  null_marks_.clear();
  for (const streak& taken : streaks_)
    std::ranges::for_each(taken.packets, [this](const auto& packet) { count(packet); });
}

taken_streaks::streak& taken_streaks::longest() {
  return *std::ranges::max_element(streaks_, {}, [](const streak& taken) { return taken.packets.size(); });
}

bool taken_streaks::has_common_ground() const {
  return std::any_of(seen_.begin(), seen_.end(),
                     [&](const auto& entry) { return entry.second.count >= streaks_.size(); });
}

bool taken_streaks::is_common(const saved_buffer_with_hash& packet) const {
  const auto found = seen_.find(packet.hash);
  return found != seen_.end() && found->second.count >= streaks_.size();
}

void taken_streaks::give_back(streak& taken, std::size_t length) {
  if (length >= taken.packets.size()) return;
  const auto tail = taken.packets.begin() + static_cast<std::ptrdiff_t>(length);
  saved_buffer_list records;
  records.reserve(taken.packets.size() - length);
  for (auto packet = tail; packet != taken.packets.end(); ++packet) records.push_back(std::move(packet->record));
  taken.packets.erase(tail, taken.packets.end());
  taken.owner->queue().put_back(records);
}

void taken_streaks::note_copies_left() {
  for (const streak& taken : streaks_) {
    for (const saved_buffer_with_hash& packet : taken.packets) {
      const saved_buffer& record = packet.record;
      if (!record.raw_data || is_null(packet) || !is_filler_data(record.raw_data.bytes())) continue;
      std::unique_ptr<left_copies>& left = taken.owner->copies_left;
      if (left == nullptr) left = std::make_unique<left_copies>();
      left->note(record, packet.hash, taken.owner->arrival_at_fastest_ms(record));
    }
  }
}

void taken_streaks::key_marks_by(const std::vector<sequence_alignment::sequence>& fingerprints) {
  const classification_method method = round_.method;
  marks_of_copies_.clear();
  for (std::size_t taken = 0; taken < streaks_.size(); ++taken) {
    const std::vector<saved_buffer_with_hash>& packets = streaks_[taken].packets;
    for (std::size_t index = 0; index < packets.size(); ++index) {
      if (is_null(packets[index])) continue;
      marks_of_copies_[fingerprints[taken][index]].add(method, packets[index].record.marks[method], taken);
    }
  }
}

void taken_streaks::copy_marks::add(classification_method method, packet_mark mark, std::size_t streak) {
  if (mark_earlier(method, latest, mark)) latest = mark;
  const std::uint64_t bit = streak < streaks_told_apart ? std::uint64_t{1} << streak : 0;
  repeated = repeated || bit == 0 || (streaks & bit) != 0;
  streaks |= bit;
  if (mark == unclassified_mark) {
    unplaced = true;
    return;
  }
  const auto same = std::find(marks.begin(), marks.begin() + static_cast<std::ptrdiff_t>(distinct), mark);
  if (same != marks.begin() + static_cast<std::ptrdiff_t>(distinct)) {
    ++copies[static_cast<std::size_t>(same - marks.begin())];
  } else if (distinct < kept) {
    marks[distinct] = mark;
    copies[distinct++] = 1;
  }
}

// A member that handed a datagram over again, counting it in, holds what follows one place on until its next PCR:
// where the copies of two or more streaks agree on a mark and no other mark has as many, theirs is the datagram's
// place. Otherwise the latest, as a copy that had lost count lies behind: so too where one streak holds the datagram
// twice, as where its member handed it over again within the streak, and a mark of its own may stand against another.
// But where another streak holds the datagram with no mark, as its member lost count there itself, and the marks that
// stand one against the other lie no more than the datagram's own bytes apart, one is a place on from the other, as a
// count that took in a copy is: the earlier is the datagram's place.
packet_mark taken_streaks::copy_marks::chosen(classification_method method, std::size_t bytes) const {
  if (repeated) return latest;
  std::size_t most = 0;
  bool tied = false;
  for (std::size_t at = 1; at < distinct; ++at) {
    if (copies[at] == copies[most]) tied = true;
    if (copies[at] > copies[most]) {
      most = at;
      tied = false;
    }
  }
  if (tied && unplaced && method == classification_method::ts_content) return one_place_apart(bytes, copies[most]);
  return distinct > 1 && !tied && copies[most] > 1 ? marks[most] : latest;
}

packet_mark taken_streaks::copy_marks::one_place_apart(std::size_t bytes, std::uint8_t most_copies) const {
  const classification_method method = classification_method::ts_content;
  packet_mark earliest = unclassified_mark;
  packet_mark last = unclassified_mark;
  for (std::size_t at = 0; at < distinct; ++at) {
    if (copies[at] != most_copies) continue;
    if (earliest == unclassified_mark || mark_earlier(method, marks[at], earliest)) earliest = marks[at];
    if (mark_earlier(method, last, marks[at])) last = marks[at];
  }
  return ts_mark_distance(earliest, last) <= bytes ? earliest : latest;
}

void taken_streaks::note_streak_ends() {
  const classification_method method = round_.method;
  if (method == classification_method::none) return;
  for (streak& taken : streaks_) {
    packet_mark ended_by = unclassified_mark;
    for (auto packet = taken.packets.rbegin(); packet != taken.packets.rend(); ++packet) {
      saved_buffer& record = packet->record;
      if (record.marks.is_classified_by(method)) {
        ended_by = record.mark_guessed ? unclassified_mark : record.marks[method];
      } else if (ended_by != unclassified_mark) {
        record.precedes[method] = ended_by;
        // Beside it, that would tell that its member lost nothing up to that end (see saved_buffer.h).
        record.streak_ended_by[method] = unclassified_mark;
      }
    }
  }
}

void taken_streaks::hold_to_streak_ends() {
  const classification_method method = round_.method;
  if (method == classification_method::none) return;
  for (streak& taken : streaks_) {
    const saved_buffer* end = nullptr;
    for (auto packet = taken.packets.rbegin(); packet != taken.packets.rend(); ++packet) {
      saved_buffer& record = packet->record;
      if (record.marks.is_classified_by(method)) {
        end = record.mark_guessed ? nullptr : &record;
      } else if (end != nullptr) {
        record.held_no_later_than(*end);
      }
    }
  }
}

void taken_streaks::assign_marks(std::span<saved_buffer_with_hash> merged,
                                 std::span<const std::uint64_t> fingerprints) {
  const classification_method method = round_.method;
  // Null datagrams cannot be told apart, so from the last one back they take the latest of their marks.
  std::ranges::stable_sort(null_marks_, [&](packet_mark a, packet_mark b) { return mark_earlier(method, a, b); });
  null_marks_.erase(std::unique(null_marks_.begin(), null_marks_.end()), null_marks_.end());
  auto null_mark = null_marks_.rbegin();
  for (auto packet = merged.rbegin(); packet != merged.rend(); ++packet) {
    if (!is_null(*packet)) continue;
    packet->record.marks[method] = null_mark != null_marks_.rend() ? *null_mark++ : unclassified_mark;
    packet->record.mark_guessed = true;
  }

  packet_mark last_given = unclassified_mark;
  for (std::size_t at = 0; at < merged.size(); ++at) {
    saved_buffer_with_hash& packet = merged[at];
    if (is_null(packet)) continue;
    const packet_mark place =
        marks_of_copies_.at(fingerprints[at]).chosen(method, packet.record.raw_data.bytes().size());
    // Before the first real mark there is nothing to count from.
    const bool counts_on = last_given != unclassified_mark && !mark_earlier(method, last_given, place);
    last_given = counts_on ? last_given + packet.record.raw_data.bytes().size() : place;
    packet.record.marks[method] = last_given;
    packet.record.mark_guessed = counts_on;
  }
}

std::vector<std::vector<std::int64_t>> taken_streaks::clumped(std::int64_t least_apart_ms) const {
  const auto came_ms = [](const saved_buffer_with_hash& packet) {
    return packet.record.report_time + packet.record.held_ms;
  };
  std::vector<std::vector<std::int64_t>> clumped;
  clumped.reserve(streaks_.size());
  for (const streak& streak : streaks_) {
    const std::vector<saved_buffer_with_hash>& packets = streak.packets;
    std::vector<std::int64_t>& spans = clumped.emplace_back(packets.size(), 0);
    const auto mark_clump = [&](std::size_t first, std::size_t last, std::int64_t since_ms) {
      if (last == first || since_ms <= least_apart_ms || since_ms > arrival_pace::caught_up_ms) return;
      for (std::size_t in_clump = first; in_clump <= last; ++in_clump)
        if (packets[in_clump].record.held_ms == 0) spans[in_clump] = since_ms;
    };
    if (packets.empty()) continue;
    std::size_t first_ends = 0;
    while (first_ends + 1 < packets.size() && came_ms(packets[first_ends + 1]) == came_ms(packets[0])) ++first_ends;
    mark_clump(0, first_ends, packets[0].record.came_after_hand_over_ms);
    std::size_t clump = 0;
    for (std::size_t index = 1; index < packets.size(); ++index) {
      if (came_ms(packets[index]) == came_ms(packets[index - 1])) continue;
      const std::size_t next = index;
      while (index + 1 < packets.size() && came_ms(packets[index + 1]) == came_ms(packets[next])) ++index;
      mark_clump(next, index, came_ms(packets[next]) - came_ms(packets[clump]));
      clump = next;
    }
  }
  return clumped;
}

bool taken_streaks::handed_over_again(const saved_buffer& record) const {
  const auto owner = std::ranges::find_if(streaks_, [&](const streak& taken) {
    return taken.owner != nullptr && taken.owner->id() == record.source_name();
  });
  if (owner == streaks_.end()) return false;
  const compound_stream_candidate& member = *owner->owner->candidate;
  return member.was_out_of_place(record.arrival_order) || member.table_copy_out_of_time(record.arrival_order);
}

}  // namespace ulvo
