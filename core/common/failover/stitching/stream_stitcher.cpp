#include "failover/stitching/stream_stitcher.h"

#include <tsl/robin_map.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <utility>

#include "failover/packets/datagram_hash.h"
#include "failover/packets/datagrams.h"
#include "failover/packets/stream_continuity.h"
#include "failover/packets/stream_position.h"
#include "failover/stitching/arrival_spread.h"
#include "failover/stitching/clock_spans.h"
#include "failover/stitching/copies_left_out.h"
#include "failover/stitching/counted_losses.h"
#include "failover/stitching/counter_doubts.h"
#include "failover/stitching/next_of_sent.h"
#include "failover/stitching/one_streak_choice.h"
#include "failover/stitching/own_clocks.h"
#include "failover/stitching/own_pace.h"
#include "failover/stitching/own_seams.h"
#include "failover/stitching/recurring_filler.h"
#include "failover/stitching/sent_clock.h"
#include "failover/stitching/shared_losses.h"
#include "failover/stitching/spare_copies.h"
#include "failover/stitching/standing_counters.h"
#include "failover/stitching/streak_places.h"
#include "failover/stitching/taken_streaks.h"
#include "failover/stitching/unmatched_copies.h"
#include "foundation/log/log.h"

namespace ulvo {
namespace {

// An alignment holds this much of a stream of twice the bitrate. Half of it is the most that one candidate gives.
constexpr std::int64_t alignment_span_ms = 100;
constexpr std::int64_t max_alignment_bitrate = 100'000'000;
constexpr std::int64_t min_alignment_length = 20;
constexpr std::int64_t min_dispute_streak = 10;

constexpr std::string_view gathering = "compound_stream::gather_packets_from_candidates - ";
constexpr std::string_view stitching = "compound_stream::make_stitched_queue - ";

// Whether `order` puts the first of each pair before the second, where it holds both: by their bytes, as it may hold
// another member's copy of either.
bool keeps_told_pairs(std::span<const sequence_and_index> order,
                      std::span<const sequence_alignment::sequence> sequences,
                      std::span<const std::pair<sequence_and_index, sequence_and_index>> told) {
  const auto place_of = [&](sequence_and_index element) {
    return std::ranges::find_if(
        order, [&, fingerprint = sequences[element.sequence][element.index]](sequence_and_index placed) {
          return sequences[placed.sequence][placed.index] == fingerprint;
        });
  };
  return std::ranges::all_of(told, [&](const std::pair<sequence_and_index, sequence_and_index>& pair) {
    const auto earlier = place_of(pair.first);
    const auto later = place_of(pair.second);
    return earlier == order.end() || later == order.end() || earlier < later;
  });
}

// How far apart in the stream the candidates' current packets are.
std::int64_t delay_spread_ms(const level_round& round) {
  std::int64_t longest = 0;
  std::int64_t shortest = 2 * round.settings.latency_ms;
  for (const auto& [id, status] : round.candidates) {
    if (status.role == candidate_role::set_aside || !status.offers_classified(round.method)) continue;
    const std::int64_t delay = status.age_with_latency(*status.current(), round.now);
    longest = std::max(longest, delay);
    shortest = std::min(shortest, delay);
  }
  return longest - shortest;
}

// Among a member's records, the first after a loss of its member, past the first record, where it is not due yet.
std::optional<std::size_t> after_loss_not_due(std::span<const saved_buffer> records,
                                              const compound_stream_candidate_status& status,
                                              const level_round& round) {
  if (records.empty()) return std::nullopt;
  const auto after_loss =
      std::ranges::find_if(records.subspan(1), [](const saved_buffer& record) { return record.raw_data.flag_a(); });
  if (after_loss == records.end() || status.age_with_latency(*after_loss, round.now) >= round.settings.latency_ms)
    return std::nullopt;
  return static_cast<std::size_t>(after_loss - records.begin());
}

// Whether a member other than this one takes part in the round, which may still hand over what this one lost.
bool others_take_part(const compound_stream_candidate_status& status, const level_round& round) {
  return std::ranges::any_of(round.candidates, [&](const auto& entry) {
    return &entry.second != &status && entry.second.role != candidate_role::set_aside;
  });
}

// The datagrams that pass in the span of an alignment at the round's bitrate.
std::int64_t alignment_length_for(const level_round& round) {
  return std::min(round.datagrams_passing_in(alignment_span_ms),
                  datagrams_in(alignment_span_ms, max_alignment_bitrate));
}

// What an alignment is made to hold: its span of a stream of twice the round's bitrate. Counted in datagrams of seven
// packets, 100 ms of a stream at twice the bitrate would be a few milliseconds of one cut into single packets: too
// short for a streak to reach past a burst that one member lost to what both hold.
std::int64_t designed_length_for(const level_round& round) {
  const level_round doubled{.settings = round.settings,
                            .candidates = round.candidates,
                            .effective_bitrate = std::min(2 * round.effective_bitrate, max_alignment_bitrate),
                            .mean_datagram_bytes = round.mean_datagram_bytes};
  return std::max(alignment_length_for(doubled), min_alignment_length);
}

// Of a streak taken in part, whose member lost nothing from its first to the packet that ends it: where the member
// holds nothing but null packets after what was taken, up to that end, the last taken that holds more than null packets
// is told how far that end lies after it (see saved_buffer::streak_end_after).
void note_end_of_streak_filler(saved_buffer_list& records, const candidate_queue& queue, classification_method method) {
  const saved_buffer* end = queue.streak_end_past_stuffing(method);
  if (end == nullptr) return;
  const auto last_filler = std::find_if(records.rbegin(), records.rend(), [&](const saved_buffer& record) {
    return !record.marks.is_classified_by(method) && record.raw_data && !is_stuffing(record.raw_data.bytes());
  });
  if (last_filler == records.rend() || end->arrival_order <= last_filler->arrival_order ||
      end->arrival_order - last_filler->arrival_order > std::numeric_limits<std::uint8_t>::max())
    return;
  last_filler->streak_end_after = static_cast<std::uint8_t>(end->arrival_order - last_filler->arrival_order);
}

}  // namespace

bool stream_stitcher::fits_anew(const level_round& round) {
  const bool first_whole = round.bitrate_measured_whole && !fitted_whole_;
  const std::int64_t length = first_whole ? designed_length_for(round) : alignment_length_for(round);
  if (std::cmp_greater(length, alignment_->max_length())) return false;
  fitted_bitrate_ = round.effective_bitrate;
  fitted_datagram_bytes_ = round.mean_datagram_bytes;
  fitted_whole_ = round.bitrate_measured_whole;
  return true;
}

void stream_stitcher::prepare(const level_round& round) {
  const auto length = static_cast<std::size_t>(designed_length_for(round));
  fitted_bitrate_ = round.effective_bitrate;
  fitted_datagram_bytes_ = round.mean_datagram_bytes;
  fitted_whole_ = round.bitrate_measured_whole;
  if (alignment_ && alignment_->max_length() >= length) return;
  alignment_.emplace(length, null_datagram_hash());
  ULVO_LOG_DEBUG(log_module::failover) << stitching << "alignment of " << length << " datagrams for a bitrate of "
                                       << round.effective_bitrate;
}

bool stream_stitcher::resolve_dispute(const level_round& round, const sent_history& sent) {
  const auto streak_length =
      static_cast<std::size_t>(std::max(round.datagrams_passing_in(delay_spread_ms(round)), min_dispute_streak));
  if (streak_length >= alignment_->max_length() / 4 || !make_stitched_queue(streak_length, round, sent)) return false;
  ULVO_LOG_DEBUG(log_module::failover) << gathering
                                       << "packets dispute resolved by stitched queue. length=" << queue_.size()
                                       << " id=" << round.settings.name;
  return true;
}

bool stream_stitcher::stitch_unclassified_streaks(const level_round& round, const sent_history& sent) {
  if (!make_stitched_queue(1, round, sent)) return false;
  log_streak_as_source();
  return true;
}

bool stream_stitcher::take_single_unclassified_streak(const level_round& round, const sent_history& sent,
                                                      const compound_stream_candidate_status* gathered) {
  open_loss_.reset();
  if (round.method == classification_method::none) return false;
  for (auto& [id, status] : round.candidates) {
    // A streak that waits behind a jump ends with a packet from another run of the clock, or one that its member
    // handed over again from far back: sent, that would become the level's last sent, and the rest of the stream
    // would seem to lie before it.
    if (status.role == candidate_role::set_aside || &status != gathered) continue;
    // Another candidate may have supplied the start of this streak. Only all of it shows where that ended.
    const bool takes_over = !sent.previous_source().empty() && id != sent.previous_source();
    // The stitched queue would hold the streak until it is due anyway, and in front of everything: the member sent
    // from may yet hand over, in time, what comes before the streak, as it does while its path slows down. The streak
    // begins after its member's loss: before that, its queue may still hold copies of what went out from the member
    // sent from, long due, which no mark lets go of.
    const saved_buffer* first = status.queue().front();
    if (takes_over && first != nullptr && status.age_with_latency(*first, round.now) < round.settings.latency_ms)
      continue;
    saved_buffer_list records;
    const packet_mark* streak_end = status.queue().streak_end(round.method);
    const packet_mark ended_by = streak_end != nullptr ? *streak_end : unclassified_mark;
    // Where nothing without a mark went out since the last placed packet sent, and the member lost nothing from the
    // streak's first packet to its end, the member holds all that lies between the two, taken or not.
    const bool holds_all_to_end = streak_end != nullptr && first != nullptr && !sent.follows_unmarked() &&
                                  status.queue().lost_nothing_to_streak_end(round.method, first->arrival_order);
    status.queue().fetch_all_unclassified_packets(round.method, records,
                                                  takes_over ? 0 : round.settings.latency_ms + status.shared_hold_ms);
    if (records.empty()) continue;
    if (takes_over && after_loss_not_due(records, status, round).has_value()) {
      status.queue().put_back(records);
      continue;
    }
    // What the member sent from has after a loss of its own waits in its queue until it is due: another member may
    // yet hand over, in time, what this one lost, as one does when its thread was held for a while. Sent from the
    // stitched queue, it would go in front of all of that.
    if (!takes_over && others_take_part(status, round)) {
      if (const std::optional<std::size_t> held_from = after_loss_not_due(records, status, round)) {
        status.queue().put_back(std::span(records).subspan(*held_from));
        records.erase(records.begin() + static_cast<std::ptrdiff_t>(*held_from), records.end());
      }
    }
    // What ends the streak tells where its packets lie only where all are taken (those too young to be taken yet lie
    // between the last taken and that end, their copies from other members still to be sent); else only what follows.
    const bool whole_streak = records.back().marks.is_classified_by(round.method);
    // Handed over held right after a loss of their member's own, unmarked datagrams have the time of its last mark for
    // the earliest it could have had them, which tells nothing of how far the stream went on meanwhile; the mark that
    // ends their streak tells where it is. They go out with that end, which follows them in their member's order:
    // another member may yet hand over in time what this one lost, which lies before them.
    const bool waits_for_end = whole_streak && !takes_over && others_take_part(status, round);
    bool past_own_loss = false;
    bool waits_past_own_loss = false;
    for (saved_buffer& record : records) {
      record.lateness_ms = status.lateness_of(record);
      if (record.marks.is_classified_by(round.method)) continue;
      record.streak_end_after = 0;
      (whole_streak ? record.streak_ended_by : record.precedes)[round.method] = ended_by;
      // A streak end noted when the record was taken before does not tell this.
      if (!whole_streak) record.streak_ended_by[round.method] = holds_all_to_end ? ended_by : unclassified_mark;
      if (!whole_streak) continue;
      record.held_no_later_than(records.back());
      past_own_loss = past_own_loss || record.raw_data.flag_a();
      if (waits_for_end && past_own_loss && record.held_ms > 0) {
        record.held_no_earlier_than(records.back());
        waits_past_own_loss = true;
      }
    }
    // Where the member holds nothing but null packets after what is taken, up to that end, the last taken with more
    // than null packets ends what the streak brought as filler data, and tells how far that end lies after it.
    if (holds_all_to_end && !whole_streak) note_end_of_streak_filler(records, status.queue(), round.method);

    ULVO_LOG_DEBUG(log_module::failover) << gathering
                                         << "processing single source with unclassified packets. Component=" << id
                                         << " has " << records.size() << " unclassified packets.";
    std::vector<saved_buffer_with_hash> packets(std::move_iterator(records.begin()), std::move_iterator(records.end()));
    const sent_history::own_copy own{.member = id, .copy = status.latest_copy(), .left = status.copies_left.get()};
    enqueue(std::span(packets).subspan(sent.count_already_sent(packets, {&own, 1})));
    // Only what waits for the end past its member's own loss may have copies of what lies before it to come.
    if (waits_past_own_loss) taken_alone_ms_ = round.now;
    if (queue_.size() < packets.size()) {
      ULVO_LOG_DEBUG(log_module::failover) << gathering << "clearing " << packets.size() - queue_.size()
                                           << " fetched packets, found match of sent packet hash. Component=" << id;
    }
    log_streak_as_source();
    return true;
  }
  return false;
}

bool stream_stitcher::make_stitched_queue(std::size_t streak_length, const level_round& round,
                                          const sent_history& sent) {
  open_loss_.reset();
  copies_left_out_.clear();
  spares_.clear();
  taken_streaks taken(round, sent, streak_length, alignment_->max_length() / 2, &given_back_);
  if (taken.streaks().empty()) {
    ULVO_LOG_DEBUG(log_module::failover) << stitching << "failed to fetch packets from streams. Stitch aborted. id="
                                         << round.settings.name;
    return false;
  }
  if (place_tag(sent.last_place()) != 0) taken.leave_out_stale(sent.last_place_arrival_ms());
  taken.keep_to_stretch_of(sent.previous_source());
  taken.note_streak_ends();
  if (taken.has_common_ground()) {
    // Aligned, the streaks are ordered by when their members could have had each datagram. Not where one is chosen
    // alone: there what a stalled member still holds from before its stall, long passed over, would seem to come first.
    taken.hold_to_streak_ends();
    if (!align_streaks(taken, round, sent)) return false;
  } else {
    choose_one_streak(taken, sent);
  }
  return true;
}

bool stream_stitcher::align_streaks(taken_streaks& taken, const level_round& round, const sent_history& sent) {
  std::vector<sequence_alignment::sequence> sequences;
  for (const taken_streaks::streak& streak : taken.streaks()) {
    ULVO_LOG_DEBUG(log_module::failover) << stitching << "scheduling stitching for " << streak.owner->id() << " with "
                                         << streak.packets.size() << " packets";
    sequences.push_back(hashes_of(streak.packets));
  }
  tell_recurring_filler_apart(sequences, taken, round);
  tell_rounds_of_a_loop_apart(sequences, taken);
  tell_replays_apart(sequences, taken);
  taken.key_marks_by(sequences);
  const auto packets_of = [&](sequence_and_index element) -> const std::vector<saved_buffer_with_hash>& {
    return taken.streaks()[element.sequence].packets;
  };
  const auto record_of = [&](sequence_and_index element) -> const saved_buffer& {
    return packets_of(element)[element.index].record;
  };
  const std::vector<std::vector<std::int64_t>> clumped = taken.clumped(counter_doubt_ms);
  // Of each streak, the first datagram not sent that is not a null datagram.
  std::vector<std::size_t> first_unsent;
  for (const taken_streaks::streak& streak : taken.streaks()) {
    std::size_t index = count_sent(streak, sent);
    while (index < streak.packets.size() && is_null(streak.packets[index])) ++index;
    first_unsent.push_back(index);
  }
  const standing_counters counters(taken.streaks(), first_unsent, sent);
  const clock_spans spans(taken.streaks(), sequences, clock_rate_.measure(taken.streaks()), clock_of_last_sent(sent));
  const counter_doubts doubts(taken.streaks(), sequences, clumped, first_unsent, spans, sent);
  // A member marks the first datagram after each of its losses, so two datagrams of its streak with nothing but
  // null datagrams between them and no such mark are neighbours in the stream: nothing of another streak goes
  // between them. Where that does not tell, the continuity counters may. When two datagrams reached the fastest
  // member tells whether one follows the other right after only within the jitter of the paths, which a busy
  // receiver adds to: it does not.
  const auto continues = [&](sequence_and_index earlier, sequence_and_index later) -> std::optional<bool> {
    if (earlier.sequence == later.sequence) {
      if (const std::optional<bool> neighbours = next_to(packets_of(earlier), earlier.index, later.index))
        return neighbours;
    } else {
      // Each has a neighbour of its own in its streak that the other would have to be.
      const std::optional<std::size_t> after_earlier = neighbour_after(packets_of(earlier), earlier.index);
      if (after_earlier && packets_of(earlier)[*after_earlier].hash != sequences[later.sequence][later.index])
        return false;
      const std::optional<std::size_t> before_later = neighbour_before(packets_of(later), later.index);
      if (before_later && packets_of(later)[*before_later].hash != sequences[earlier.sequence][earlier.index])
        return false;
      // And where that neighbour is a copy of the other, its member had the two as neighbours, having lost nothing
      // between them: as surely as within one streak, whatever the counters cannot tell.
      if ((after_earlier && sequences[earlier.sequence][*after_earlier] == sequences[later.sequence][later.index]) ||
          (before_later && sequences[later.sequence][*before_later] == sequences[earlier.sequence][earlier.index]))
        return true;
    }
    const std::optional<bool> verdict =
        continues_stream(record_of(earlier).raw_data.bytes(), record_of(later).raw_data.bytes());
    if (verdict == false) return false;
    // A datagram that several streaks hold stands in the merged order for all its copies: their members' neighbours
    // tell as much as its own.
    const std::uint64_t earlier_hash = sequences[earlier.sequence][earlier.index];
    const std::uint64_t later_hash = sequences[later.sequence][later.index];
    for (std::size_t streak = 0; streak < sequences.size(); ++streak) {
      if (streak == earlier.sequence || streak == later.sequence) continue;
      const sequence_alignment::sequence& hashes = sequences[streak];
      const std::vector<saved_buffer_with_hash>& held = taken.streaks()[streak].packets;
      const auto earlier_copy = std::ranges::find(hashes, earlier_hash);
      const auto later_copy = std::ranges::find(hashes, later_hash);
      const auto index_of = [&](auto copy) { return static_cast<std::size_t>(copy - hashes.begin()); };
      if (earlier_copy != hashes.end() && later_copy != hashes.end()) {
        if (next_to(held, index_of(earlier_copy), index_of(later_copy)) == false) return false;
      } else if (earlier_copy != hashes.end()) {
        const std::optional<std::size_t> after = neighbour_after(held, index_of(earlier_copy));
        if (after && hashes[*after] != later_hash) return false;
      } else if (later_copy != hashes.end()) {
        const std::optional<std::size_t> before = neighbour_before(held, index_of(later_copy));
        if (before && hashes[*before] != earlier_hash) return false;
      }
    }
    // A counter comes round now and then (see counter_doubts.h); never where the clock puts it first.
    if (verdict != true || earlier.sequence == later.sequence) return verdict;
    if (doubts.may_have_come_round(earlier, later)) return std::nullopt;
    return spans.lies_before(later, earlier) == true ? std::optional<bool>(false) : verdict;
  };
  // Where neither tells, as after losses on both streaks, the datagrams that each streak counts from a datagram that
  // both hold may: counted without a loss between, that is where the datagram lies; counted over a loss, it lies
  // farther; or the members' own orders, over the neighbour that a member holds of either. Failing that, when they
  // reached the fastest member, where that is beyond the spread of copies. A member that held its packets, as where its
  // thread starved, tells only the earliest that it had each: what it handed over after the last datagram that its pace
  // placed all counts from that one, though it came up to some tens of milliseconds later in the stream. Such a time
  // tells only where the other came clearly before or after all the time that it may have come in. Failing that too,
  // where the counters go on from the last datagram sent into one that opens its streak and not into the other, where
  // they tie both ways, or on a PID that no datagram held before either carries, unless the clock's spans tell, or the
  // counters tie that one alone right before the other's next as well.
  // Last of all, where the stream loops: a round brings its datagrams again, each right after the one before it in the
  // round before, so that where a member had the bytes of one right after those of the other a round or two before,
  // with nothing lost between, that one lies after the other now too. Not where the notes tell both ways. Each pair so
  // told is kept: the order is built step by step, and where a stronger sign that the loop's jump threw off opened a
  // step against one of them, the finished order must not stand (see below).
  bool ask_rounds = rounds_ != nullptr;
  std::vector<std::pair<sequence_and_index, sequence_and_index>> told_by_rounds;  // The earlier first.
  const auto came_so_a_round_before = [&](const saved_buffer& first,
                                          const saved_buffer& second) -> std::optional<bool> {
    if (!ask_rounds || !first.tells_place || !second.tells_place || first.fingerprint == second.fingerprint)
      return std::nullopt;
    const std::int64_t at_ms = std::max(first.report_time, second.report_time);
    const bool in_this_order = rounds_->followed_a_round_before(second.fingerprint, first.fingerprint, at_ms);
    if (in_this_order == rounds_->followed_a_round_before(first.fingerprint, second.fingerprint, at_ms))
      return std::nullopt;
    return in_this_order;
  };
  const auto precedes = [&](sequence_and_index earlier, sequence_and_index later) -> std::optional<bool> {
    if (earlier.sequence == later.sequence) return earlier.index < later.index;
    if (const std::optional<bool> counted = lies_before(taken.streaks(), sequences, earlier, later)) return counted;
    const saved_buffer& first = record_of(earlier);
    const saved_buffer& second = record_of(later);
    if (came_beyond_spread(first, second, clumped[later.sequence][later.index])) return true;
    if (came_beyond_spread(second, first, clumped[earlier.sequence][earlier.index])) return false;
    if (doubts.alone_goes_on_from_sent(earlier, later) || tied_both_ways(taken.streaks(), later, earlier)) return true;
    if (doubts.alone_goes_on_from_sent(later, earlier) || tied_both_ways(taken.streaks(), earlier, later)) return false;
    const auto counters_put_first = [&](sequence_and_index first, sequence_and_index other) {
      return counters.goes_on_first(first, other) && spans.lies_before(other, first) != true &&
             !doubts.tied_before_next_of_other_alone(first, other);
    };
    if (counters_put_first(earlier, later)) return true;
    if (counters_put_first(later, earlier)) return false;
    const std::optional<bool> told = came_so_a_round_before(record_of(earlier), record_of(later));
    if (told) [[unlikely]]
      told_by_rounds.emplace_back(*told ? earlier : later, *told ? later : earlier);
    return told;
  };
  // Whether the counters tell that `came_later` goes right before `came_first`, and its time does not outweigh them.
  // A time paced by its own PCR does, unless `came_first` too follows a loss of its own member: neither member's order
  // then tells anything of the other's datagram, and the two times, a few milliseconds apart in the stream, differ
  // only by the lateness that the level judged of each member, which a starved thread's hand-over throws off.
  const auto goes_right_before_what_came_first = [&](byte_view later_bytes, sequence_and_index came_later,
                                                     sequence_and_index came_first) {
    if (continues_stream(later_bytes, record_of(came_first).raw_data.bytes()) != true) return false;
    return !doubts.paced_by_own_pcr(came_later) || follows_loss(packets_of(came_first)[came_first.index]);
  };
  // Whether one came clearly before the other. Too near to place either, as the copies of one datagram spread wider,
  // and no word against the counters: where they tell that the one that came later goes right before the other, a
  // thread that was kept waiting may have handed over datagrams of some milliseconds at once. Not where the one that
  // came later is paced by its own PCR, as its time is that of its PCR, not that of the hand-over, unless the other
  // follows a loss of its own member. Where both carry their own PCRs, those tell, however their members lost or held
  // them; and so do the clock's spans, where they place both. Before all of these, the order told of two datagrams
  // that the last stitching gave back to wait for a stalled member (see given_back_order.h).
  const auto came_before = [&](sequence_and_index earlier, sequence_and_index later) -> std::optional<bool> {
    if (earlier.sequence == later.sequence) return earlier.index < later.index;
    if (const std::optional<bool> told = given_back_.lies_before(record_of(earlier), record_of(later))) [[unlikely]]
      return told;
    std::optional<bool> clocked = lies_before_by_own_clocks(record_of(earlier), record_of(later));
    if (clocked || (clocked = spans.lies_before(earlier, later))) return clocked;
    const byte_view first = record_of(earlier).raw_data.bytes();
    const byte_view second = record_of(later).raw_data.bytes();
    if (doubts.came_clearly_before(later, earlier))
      return goes_right_before_what_came_first(first, earlier, later) ? std::nullopt : std::optional<bool>(false);
    if (doubts.came_clearly_before(earlier, later))
      return goes_right_before_what_came_first(second, later, earlier) ? std::nullopt : std::optional<bool>(true);
    return std::nullopt;
  };
  // Only one datagram comes right after what was sent. Stuffing and filler data do not tell their places, and a copy
  // of what was sent lies before it.
  const std::vector<std::uint64_t> next = next_after_sent(taken, sequences, sent);
  const auto opens = [&](sequence_and_index first) -> std::optional<bool> {
    const saved_buffer& record = record_of(first);
    if (next.empty() || !record.tells_place) return std::nullopt;
    if (std::ranges::find(next, sequences[first.sequence][first.index]) != next.end()) return true;
    // What reached the fastest member before the last datagram sent went out before it, though at a high bitrate
    // more of it than the few datagrams remembered may still lie in a streak.
    if (sent.copies_sent(record, record.lateness_ms) || record.arrival_at_fastest_ms() < sent.last_place_arrival_ms())
      return std::nullopt;
    return false;
  };
  // Whether a member holds copies of the two as neighbours, having lost nothing between them.
  const auto held_as_neighbours = [&](sequence_and_index earlier, sequence_and_index later) {
    for (std::size_t streak = 0; streak < sequences.size(); ++streak) {
      const sequence_alignment::sequence& hashes = sequences[streak];
      const auto index_in_streak = [&](sequence_and_index element) -> std::optional<std::size_t> {
        if (element.sequence == streak) return element.index;
        const auto copy = std::ranges::find(hashes, sequences[element.sequence][element.index]);
        if (copy == hashes.end()) return std::nullopt;
        return static_cast<std::size_t>(copy - hashes.begin());
      };
      const std::optional<std::size_t> from = index_in_streak(earlier);
      const std::optional<std::size_t> to = index_in_streak(later);
      if (from && to && next_to(taken.streaks()[streak].packets, *from, *to) == true) return true;
    }
    return false;
  };
  // Where the counters tie two datagrams, another lies between them if it keeps every PID that ties them going, as
  // where it carries none of them or only packets without payload: that it breaks from the earlier on another PID
  // tells only that something lies before it, as where both members lost that. Not where a member holds the two as
  // neighbours.
  const auto lies_between = [&](sequence_and_index earlier, sequence_and_index between, sequence_and_index later) {
    return !held_as_neighbours(earlier, later) &&
           fits_between(record_of(earlier).raw_data.bytes(), record_of(between).raw_data.bytes(),
                        record_of(later).raw_data.bytes());
  };
  // Whether each member lost what lay right between the two, by the marks that its member puts after each loss.
  const auto lost_between = [&](sequence_and_index earlier, sequence_and_index later) -> std::optional<bool> {
    if (earlier.sequence == later.sequence) return std::nullopt;
    return lost_right_after(packets_of(earlier), earlier.index) && lost_right_before(packets_of(later), later.index);
  };
  const auto align = [&] {
    return alignment_->align(
        sequences, 0, 0, continues, precedes, opens, came_before, lies_between, lost_between,
        counted_into_losses(taken, sent,
                            [&doubts](sequence_and_index earlier, sequence_and_index later) {
                              return doubts.may_have_come_round(earlier, later);
                            }),
        [&](sequence_and_index earlier, sequence_and_index between, sequence_and_index later) {
          return leaves_no_room_for(taken.streaks(), sequences, clumped, earlier, between, later) ||
                 clock_leaves_no_room_for(taken.streaks(), sequences, spans, earlier, between, later);
        });
  };
  std::optional<sequence_alignment::merged_sequence> order = align();
  // The round before tells only of the pairs it was asked about. Where the finished order puts one of them the other
  // way, a sign asked before it, as the counters going on from the last sent across the loop's jump, or a table that
  // comes round sooner than the loop, was wrong there, and nothing tells which: the streaks are aligned again without
  // the notes, as though they said nothing.
  if (!told_by_rounds.empty() && order && !keeps_told_pairs(*order, sequences, told_by_rounds)) [[unlikely]] {
    ask_rounds = false;
    order = align();
  }
  if (order) mend_unmatched_copies(*order, sequences, taken);
  if (!order) {
    ULVO_LOG_ERROR(log_module::failover) << stitching << "stitching failed id=" << round.settings.name
                                         << " seqs=" << sequences.size();
    return true;
  }
  if (const std::size_t longest = taken.longest().packets.size(); order->size() < longest) {
    ULVO_LOG_DEBUG(log_module::failover) << stitching
                                         << "stitching queue shorted then longest buffer. stitiched length="
                                         << order->size() << " longest buffer length=" << longest
                                         << " id=" << round.settings.name;
  }

  // Beyond the last datagram that every streak holds, each has only what the others lack, and nothing tells how the
  // parts go together: the streaks' owners keep them, to be merged by their marks or in a later attempt.
  const auto fingerprint = [&](sequence_and_index element) { return sequences[element.sequence][element.index]; };
  const auto last_common = std::find_if(order->rbegin(), order->rend(), [&](sequence_and_index element) {
    return taken.is_common(taken.streaks()[element.sequence].packets[element.index]) &&
           std::ranges::all_of(sequences, [&](const sequence_alignment::sequence& hashes) {
             return std::ranges::find(hashes, fingerprint(element)) != hashes.end();
           });
  });
  // Bytes that all streaks hold may still be none that the alignment matched, as filler data that came round at
  // another place of each: then it has not told how they go together, and what it left out of one of them would be
  // lost. One streak is taken as it is, as where they share nothing.
  if (last_common == order->rend()) {
    ULVO_LOG_DEBUG(log_module::failover) << stitching
                                         << "no common ground packets in the alignment id=" << round.settings.name;
    choose_one_streak(taken, sent);
    return true;
  }
  std::vector<std::size_t> kept_lengths;
  for (std::size_t streak = 0; streak < sequences.size(); ++streak) {
    kept_lengths.push_back(static_cast<std::size_t>(std::ranges::find(sequences[streak], fingerprint(*last_common)) -
                                                    sequences[streak].begin()) +
                           1);
  }
  // The merged order keeps each streak's own order, so what it puts of a streak before the last common datagram lies
  // before it in the stream: a copy of those bytes that the streak holds before that is another datagram with the same
  // bytes, as filler that came round or one that its member handed over again, and the streak keeps its share up to
  // there.
  for (auto element = order->begin(); element != last_common.base(); ++element) {
    std::size_t& kept = kept_lengths[element->sequence];
    kept = std::max<std::size_t>(kept, element->index + 1);
  }

  const std::size_t passed = lying_before_sent(*order, taken, sent, counter_doubt_ms);
  if (passed > 0) {
    ULVO_LOG_DEBUG(log_module::failover) << stitching << "leaving out " << passed
                                         << " elements that lie before the last sent id=" << round.settings.name;
  }

  // What the last stitching gave back to wait for a member left out as stale waits on for it (see shared_losses.h).
  if (waits_for_member_left_out(*order, passed, taken, kept_lengths, given_back_)) {
    ULVO_LOG_DEBUG(log_module::failover) << stitching
                                         << "waiting for a member left out as stale, as what was given back at a loss "
                                            "of every streak is not due. id="
                                         << round.settings.name;
    for (taken_streaks::streak& streak : taken.streaks()) taken.give_back(streak, 0);
    return false;
  }
  // What follows a loss that every streak shares may wait for a member that holds nothing yet (see shared_losses.h).
  given_back_.clear();
  keep_before_shared_loss(*order, passed, sequences, taken, clumped, round, kept_lengths, given_back_, open_loss_);

  std::vector<saved_buffer_with_hash> merged;
  std::vector<std::uint64_t> fingerprints;
  merged.reserve(order->size());
  fingerprints.reserve(order->size());
  std::vector<std::pair<std::size_t, sequence_and_index>> spares;  // Of a datagram in `merged`.
  for (const auto [sequence, index] : std::span(*order).subspan(passed)) {
    if (index >= kept_lengths[sequence]) continue;
    if (const std::optional<sequence_and_index> spare =
            spare_copy_of({sequence, index}, *order, sequences, taken, kept_lengths))
      spares.emplace_back(merged.size(), *spare);
    merged.push_back(std::move(taken.streaks()[sequence].packets[index]));
    fingerprints.push_back(sequences[sequence][index]);
  }
  for (std::size_t streak = 0; streak < taken.streaks().size(); ++streak) {
    taken.give_back(taken.streaks()[streak], kept_lengths[streak]);
  }
  taken.note_copies_left();
  note_copies_left_out(taken, sequences, merged, fingerprints, copies_left_out_);
  spares_.keep(spares, taken, merged);
  assign_stitched_queue(std::move(merged), fingerprints, taken, sent);
  return true;
}

void stream_stitcher::assign_stitched_queue(std::vector<saved_buffer_with_hash> merged,
                                            std::span<const std::uint64_t> fingerprints, taken_streaks& taken,
                                            const sent_history& sent) {
  ULVO_LOG_DEBUG(log_module::failover) << "assign_stitched_queue - stitched_queue.size()=" << merged.size()
                                       << " saved_buffer::s_objects=" << saved_buffer::s_objects();
  const std::span<saved_buffer_with_hash> unsent = std::span(merged).subspan(sent.count_already_sent(
      merged, taken.own_copies(), [&](const saved_buffer& record) { return taken.handed_over_again(record); }));
  if (const std::size_t removed = merged.size() - unsent.size(); removed > 0) {
    const saved_buffer_with_hash& last_sent = merged[removed - 1];
    ULVO_LOG_DEBUG(log_module::failover)
        << "compound_stream::assign_stitched_queue - stitching queue cleared up to sent packet (" << removed
        << " elements removed). hash=" << last_sent.hash << "  id=" << last_sent.record.source_name();
  }
  taken.assign_marks(unsent, fingerprints.subspan(merged.size() - unsent.size()));
  enqueue(unsent);
  stitched_packets_ += unsent.size();
}

void stream_stitcher::choose_one_streak(taken_streaks& taken, const sent_history& sent) {
  enqueue(one_streak_choice(taken, sent, clock_rate_).choose());
}

std::vector<saved_buffer> stream_stitcher::take_back_from(std::deque<saved_buffer>::iterator first) {
  std::vector<saved_buffer> taken_back(std::make_move_iterator(first), std::make_move_iterator(queue_.end()));
  queue_.erase(first, queue_.end());
  given_back_.clear();
  for (const saved_buffer& record : taken_back) given_back_.note_next(record);
  open_loss_.reset();
  return taken_back;
}

void stream_stitcher::enqueue(std::span<saved_buffer_with_hash> packets) {
  taken_alone_ms_ = 0;
  for (saved_buffer_with_hash& packet : packets) queue_.push_back(std::move(packet.record));
}

void stream_stitcher::log_streak_as_source() {
  if (queue_.empty()) return;
  const std::string* source = queue_.front().source;
  ULVO_LOG_DEBUG(log_module::failover) << gathering << "single source unclassified streak set as source with "
                                       << queue_.size()
                                       << " elements. Component=" << (source != nullptr ? *source : "null");
}

}  // namespace ulvo
