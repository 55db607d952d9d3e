/*
 * Holds the packets of one member in the order they came, until they are fetched or turn out to
 * lie at or before what was sent. New packets enter the ring buffers_ at its back; packets taken
 * out and put back wait in returned_, which is read before the ring and kept in reverse, so that
 * its last element is the front. As packets are pushed, a track for each method notes the mark
 * that ends a run of unmarked ones, and the mark leaves the track as its packet leaves the ring,
 * so the two have to stay in step. Releasing judges the front against the last position sent and
 * stops at the first packet that may still be needed, while fetching moves packets from the front
 * into a list.
 */
#include "failover/candidate/candidate_queue.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "failover/packets/datagrams.h"
#include "foundation/code_layout.h"
#include "foundation/log/log.h"
#include "foundation/time/clock.h"

namespace ulvo {
namespace {

constexpr std::size_t near_full_percent = 80;
constexpr std::string_view releasing = "compound_stream_candidate::release_packets_and_fetch_earliest_packet - ";

}  // namespace

// The ring gets at least `capacity` slots, and more where `room` asks for it, while
// queue_near_full still goes by `capacity`. buffers_ is built from room_, so room_ has to be
// declared before it in the class.
candidate_queue::candidate_queue(std::size_t capacity, std::string component_id, std::size_t room)
    : capacity_(capacity), room_(std::max(capacity, room)), component_id_(std::move(component_id)), buffers_(room_) {}

// Every packet passes here, and few end a streak: the two methods one after the other, and the rare end out of line.
void candidate_queue::note_streaks(const packet_marks& marks) {
  // With a third method and no line for it here, streaks by that method would have no ending marks
  // in their track; the build stops instead.
  static_assert(std::size(classifying_methods) == 2, "a streak of each method is noted here");
  note_streak(track_of(classification_method::rtp), marks[classification_method::rtp]);
  note_streak(track_of(classification_method::ts_content), marks[classification_method::ts_content]);
}

// A streak is a run of packets without a mark by the method, and only the packet that closes it is
// noted. From a closed track, the marks none, none, A, B open it at the first packet, push A at
// the third and push nothing for B.
void candidate_queue::note_streak(streak_track& track, packet_mark mark) {
  const bool classified = mark != unclassified_mark;
  if (track.open && classified) [[unlikely]]
    end_open_streak(track, mark);
  track.open = !classified;
}

void candidate_queue::end_open_streak(streak_track& track, packet_mark ending_mark) {
  track.ending_marks.push(ending_mark);
}

bool candidate_queue::push(saved_buffer&& record) {
  // A refused packet must not end a streak: its mark would never leave the track.
  if (buffers_.full()) return false;
  // Before the record goes into the ring: from then on it can be taken out, which takes its ending
  // mark from the track, so the mark has to be there already. The push also moves the record away.
  note_streaks(record.marks);
  return buffers_.push(std::move(record));
}

// The record is not moved here: publishing makes visible what the caller has filled in. Nothing is
// refused either, so the caller must have made sure of a free slot first.
ULVO_HOT void candidate_queue::push_made_back(const saved_buffer& record) {
  note_streaks(record.marks);
  buffers_.publish();
}

// Whole packets, rounded down: a capacity of 1000 is near full from 800 packets on.
bool candidate_queue::queue_near_full() const { return size() >= capacity_ * near_full_percent / 100; }

// The front leaves, in place. Inline in the release of what was sent as well, where the copies of what other members
// sent leave.
[[gnu::always_inline]] inline void candidate_queue::pop_front() {
  ++changes_;
  // A packet that was put back has had its ending marks taken from the tracks when it first left
  // the ring. Taking them again would remove the marks of later streaks.
  if (!returned_.empty()) [[unlikely]] {
    returned_.pop_back();
  } else if (buffers_.read_available() > 0) {
    // Before the pop, as the marks are read from the record in its slot.
    pass_ending_marks(buffers_.front().marks, "pop_top_buffer_from_queue");
    buffers_.pop();
  }
}

// In place: most packets leave this way, and a record is large.
ULVO_HOT void candidate_queue::pop_top_buffer_from_queue() { pop_front(); }

// The check for an empty queue is made here because take_front makes none.
std::optional<saved_buffer> candidate_queue::get_next_buffer() {
  if (size() == 0) return std::nullopt;
  return take_front("get_next_buffer");
}

void candidate_queue::drain() {
  while (size() > 0) pop_top_buffer_from_queue();
}

// `records` is in queue order, and its first becomes the new front, ahead of all that is still
// queued. Walking it backwards does that: A, B, C are pushed as C, B, A, and the last element, A,
// is the next one out. The records are moved from, and the tracks get no marks back, so streak_end
// looks through returned_ itself.
void candidate_queue::put_back(std::span<saved_buffer> records) {
  ++changes_;
  for (auto record = records.rbegin(); record != records.rend(); ++record) returned_.push_back(std::move(*record));
}

// The queue must not be empty: where returned_ is, the ring's front is read unchecked.
ULVO_HOT saved_buffer candidate_queue::take_front(std::string_view operation) {
  ++changes_;
  if (!returned_.empty()) [[unlikely]] {
    saved_buffer record = std::move(returned_.back());
    returned_.pop_back();
    return record;
  }
  return take_from_ring(operation);
}

// As take_front, with take_from_ring's work, but for where the record goes.
ULVO_HOT saved_buffer& candidate_queue::take_front_into(saved_buffer_list& list, std::string_view operation) {
  ++changes_;
  if (!returned_.empty()) [[unlikely]] {
    saved_buffer& record = list.emplace_back(std::move(returned_.back()));
    returned_.pop_back();
    return record;
  }
  return take_from_ring_into(list, operation);
}

// As take_front_into where the ring holds the front: a search for copies takes from there what it looks at.
ULVO_HOT saved_buffer& candidate_queue::take_from_ring_into(saved_buffer_list& list, std::string_view operation) {
  // As in the other ways out, the change is counted even though take_front_into has counted one:
  // changes_ tells that something changed, not how many packets left.
  ++changes_;
  saved_buffer& record = list.emplace_back(std::move(buffers_.front()));
  buffers_.pop();
  // The marks are read from the record in the list, since its slot in the ring is gone by now.
  pass_ending_marks(record.marks, operation);
  return record;
}

ULVO_HOT saved_buffer candidate_queue::take_from_ring(std::string_view operation) {
  ++changes_;
  saved_buffer record = std::move(buffers_.front());
  buffers_.pop();
  pass_ending_marks(record.marks, operation);
  return record;
}

// The tracks and the ring run in the same order, so the mark at the front of the track is the one
// noted when the leaving packet was pushed.
void candidate_queue::end_streak(classification_method method, const packet_marks& leaving,
                                 std::string_view operation) {
  packet_mark ended = unclassified_mark;
  track_of(method).ending_marks.pop(ended);
  ULVO_LOG_DEBUG(log_module::failover) << "compound_stream_candidate::" << operation
                                       << " - popped packet mark=" << ended << " from m_unclassified_stream_track["
                                       << static_cast<int>(method) << "]. Removed packet=" << leaving
                                       << " component=" << component_id_;
}

// Stops at the first packet that is young enough, whatever lies behind it. A packet of exactly
// `max_age_ms` stays.
std::size_t candidate_queue::drop_packets_older_than(std::int64_t max_age_ms, std::int64_t now) {
  std::size_t dropped = 0;
  for (; front() != nullptr && front()->age_ms(now) > max_age_ms; ++dropped) pop_top_buffer_from_queue();
  return dropped;
}

// Drops the oldest first, until the queue is just below the mark: with a capacity of 1000 and 850
// packets held, 51 go and 799 stay.
std::size_t candidate_queue::dump_while_near_full() {
  std::size_t dumped = 0;
  for (; queue_near_full(); ++dumped) get_next_buffer();
  return dumped;
}

std::size_t candidate_queue::release_too_late_from_front(std::int64_t max_age_ms, std::int64_t now) {
  std::size_t released = 0;
  for (; front() != nullptr && front()->age_ms(now) > max_age_ms; ++released) {
    // Logged before the pop, as the line reads the front that is about to go.
    ULVO_LOG_INFO(log_module::failover) << releasing << "removing too late packet=" << front()->marks
                                        << " age=" << front()->age_ms(now) << " component=" << component_id_;
    pop_top_buffer_from_queue();
  }
  return released;
}

// Each turn judges the front alone: a marked packet goes by itself, an unmarked one together with
// its whole streak, and the first that cannot be placed at or before `last_sent` ends the loop.
// The count returned is of the marked packets; those of released streaks are not in it.
template <bool keeps_copy, typename Lateness>
[[gnu::always_inline]] inline std::size_t candidate_queue::release_sent_packets_by(classification_method method,
                                                                                   const stream_position& last_sent,
                                                                                   const Lateness& lateness_of,
                                                                                   released_datagrams* released) {
  std::size_t cleared = 0;
  // Reset on each call, so that an order left from an earlier release is not taken for a copy
  // found by this one.
  released_copy_of_sent_ = 0;
  while (saved_buffer* oldest = front_to_change()) {
    // The end of a streak came a little after its start: this errs towards keeping the streak.
    const std::int64_t lateness_ms = lateness_of(*oldest);
    // The time to compare with that of the last sent packet, less what this member usually lags: a
    // packet reported at 10,400 by a member 150 ms late counts as 10,250.
    const std::int64_t arrival_ms = oldest->report_time - lateness_ms;
    if (oldest->marks.is_classified_by(method)) {
      // As lies_at_or_before, which answers at once for the packets after the last sent; of those behind it by their
      // marks the front may be bounded by what its member handed over with it.
      const packet_mark mark = oldest->marks[method];
      const packet_mark sent_mark = last_sent.marks[method];
      // Without a mark of this method on the last sent packet there is nothing to compare with,
      // and the front stays.
      if (sent_mark == unclassified_mark) break;
      if (mark != sent_mark) {
        if (!last_sent.run_before_jump && !last_sent.unmarked_arrival_ms && mark_earlier(method, sent_mark, mark))
          break;
        const std::int64_t run_after_ms = oldest->run_after_at_fastest_ms(lateness_ms);
        // The second test runs where the first refuses, and it is not a pure question:
        // handed_over_by_ms may give earlier times to the front and to packets behind it. A packet
        // with the very mark that was sent needs neither test.
        if (!lies_at_or_before_by_arrival(method, mark, arrival_ms, last_sent, run_after_ms) &&
            !handed_over_before(method, *oldest, arrival_ms, lateness_ms, last_sent, run_after_ms))
          break;
      }
      ULVO_LOG_DEBUG(log_module::failover)
          << releasing << "clearing sent packet id=" << oldest->marks << " appears to be before " << last_sent.marks
          << " component=" << component_id_;
      // All the marks are compared here, not just the one of `method`, so a packet can be released
      // by an equal mark and still not count as a copy.
      const bool copies_sent = same_marks(oldest->marks, last_sent.marks);
      // Before the bytes are moved out below, so that what is noted still has its datagram.
      if (released != nullptr) released->note(*oldest, copies_sent);
      if (copies_sent) {
        released_copy_of_sent_ = oldest->arrival_order;
        // The record goes, and what asks of its bytes keeps its datagram.
        if constexpr (keeps_copy) {
          kept_copy_of_sent_ = std::move(oldest->raw_data);
          // Most copies are no filler data, as their member read them: only filler keeps more.
          if (oldest->filler_data) [[unlikely]]
            kept_filler_ = {.arrival_order = oldest->arrival_order,
                            .source = oldest->source,
                            .arrival_ms = oldest->report_time,
                            .after_loss = oldest->last_after_loss};
        }
      }
      // `oldest` must not be used after this, as its record is gone.
      pop_front();
      // The streak is judged by both ends of its time, its first and its last arrival. Once
      // released, its ending packet is the front, and the next turn judges that by its own mark.
      ++cleared;
    } else if (!release_streak_if_sent(method, streak_arrival_ms(method, arrival_ms, lateness_of),
                                       streak_last_arrival_ms(method, arrival_ms, lateness_of), lateness_ms,
                                       last_sent)) {
      break;
    }
  }
  return cleared;
}

template <bool keeps_copy>
[[gnu::always_inline]] inline std::size_t candidate_queue::release_sent_packets_as(classification_method method,
                                                                                   const stream_position& last_sent,
                                                                                   std::int64_t lateness_ms,
                                                                                   const member_lateness* caught_up,
                                                                                   released_datagrams* released) {
  // With `caught_up`, the lateness is worked out for each packet from `lateness_ms`; without it
  // one figure serves them all, and that loop is compiled with no such call in it.
  if (caught_up != nullptr) [[unlikely]] {
    return release_sent_packets_by<keeps_copy>(
        method, last_sent, [&](const saved_buffer& packet) { return caught_up->of(packet, lateness_ms); }, released);
  }
  return release_sent_packets_by<keeps_copy>(
      method, last_sent, [lateness_ms](const saved_buffer&) { return lateness_ms; }, released);
}

ULVO_HOT std::size_t candidate_queue::release_sent_packets(classification_method method,
                                                           const stream_position& last_sent, std::int64_t lateness_ms,
                                                           const member_lateness* caught_up,
                                                           released_datagrams* released) {
  return release_sent_packets_as<false>(method, last_sent, lateness_ms, caught_up, released);
}

// As release_sent_packets, but the datagram of a released copy of the last sent packet is moved to
// kept_copy_of_sent_ instead of going with its record.
ULVO_HOT std::size_t candidate_queue::release_sent_packets_keeping_copy(classification_method method,
                                                                        const stream_position& last_sent,
                                                                        std::int64_t lateness_ms,
                                                                        const member_lateness* caught_up,
                                                                        released_datagrams* released) {
  return release_sent_packets_as<true>(method, last_sent, lateness_ms, caught_up, released);
}

// Whether the member's stream, past its front, has reached `mark`; an equal mark counts as
// reached. False where nothing placed lies behind the front.
bool candidate_queue::next_lies_at_or_after(classification_method method, packet_mark mark) const {
  const saved_buffer* next = nullptr;
  // How many records to pass in the ring to get to the second in the queue: one where the ring
  // holds the front, none where the single element of returned_ is the front. With two or more in
  // returned_, the second is the last but one there.
  const std::size_t skipped = returned_.empty() ? 1 : 0;
  if (returned_.size() >= 2) {
    next = &returned_[returned_.size() - 2];
  } else {
    std::size_t seen = 0;
    buffers_.look_ahead(skipped + 1, [&](const saved_buffer& record) {
      if (seen++ == skipped) next = &record;
    });
  }
  if (next != nullptr && !next->marks.is_classified_by(method)) next = placed_after_front(method);
  // A packet handed over again from far back with a PCR of its own, whose counters the member's next ones happened to
  // go on from, has those counted from its clock reference, as far back as it, up to the member's next PCR.
  if (next != nullptr && method == classification_method::ts_content &&
      pcr_of_mark(next->marks[method]) == pcr_of_mark(front()->marks[method]))
    next = own_clock_after_front();
  return next != nullptr && !mark_earlier(method, next->marks[method], mark);
}

const saved_buffer* candidate_queue::own_clock_after_front() const {
  const saved_buffer* found = nullptr;
  const auto look = [&](const saved_buffer& record) {
    if (carries_own_pcr(record)) found = &record;
    return found == nullptr;
  };
  if (returned_.size() >= 2) {
    for (auto record = std::next(returned_.rbegin()); record != returned_.rend() && look(*record); ++record) {
    }
    if (found != nullptr) return found;
  }
  // The ring's first record is passed over only where it is the front; with packets in returned_,
  // it lies behind the front and has to be looked at.
  std::size_t skipped = returned_.empty() ? 1 : 0;
  buffers_.look_ahead_while([&](const saved_buffer& record) {
    if (skipped == 0) return look(record);
    --skipped;
    return true;
  });
  return found;
}

// Unlike own_clock_after_front, this looks at the front too, and at no more than `most` records.
const saved_buffer* candidate_queue::own_clock_from_front(std::size_t most) const {
  const saved_buffer* found = nullptr;
  // Without this, the countdown below would wrap round from 0 to the largest value, and the whole
  // queue would be searched.
  if (most == 0) return found;
  look_from_front_while([&](const saved_buffer& record) {
    if (carries_own_pcr(record)) found = &record;
    return found == nullptr && --most > 0;
  });
  return found;
}

// Looks past the end of the streak at the front: where that end has a PCR of its own, the marks
// counted from the same PCR are passed over, and the first with another one tells where the stream
// goes on. With none, none, A1, A2, B1, the mark compared is B1. The end's own mark is not
// compared with `mark` here.
bool candidate_queue::streak_ends_in_copy_from_far_back(classification_method method, packet_mark mark) const {
  const saved_buffer* first = front();
  if (first == nullptr || first->marks.is_classified_by(method)) return false;
  const saved_buffer* end = nullptr;
  const saved_buffer* next = nullptr;
  look_from_front_while([&](const saved_buffer& record) {
    if (!record.marks.is_classified_by(method)) return true;
    if (end == nullptr) {
      end = &record;
      // An end without a PCR of its own stops the search with `next` unset, and the answer is
      // false.
      return carries_own_pcr(record);
    }
    if (pcr_of_mark(record.marks[method]) == pcr_of_mark(end->marks[method])) return true;
    next = &record;
    return false;
  });
  return next != nullptr && !mark_earlier(method, next->marks[method], mark);
}

// Removes the packet that ends the streak and joins what was counted from its clock to the streak.
// From none, none, A1, A2, B1 it leaves none, none, none, B1, so that the streak now ends at B1.
void candidate_queue::let_go_of_streak_end(classification_method method) {
  std::vector<saved_buffer> kept;
  while (front() != nullptr && !front()->marks.is_classified_by(method))
    kept.push_back(take_front("let_go_of_streak_end"));
  // The streak has no end yet: all goes back as it was.
  if (front() == nullptr) {
    put_back(kept);
    return;
  }
  // Read before the pop, which takes the record with it.
  const packet_mark copy_clock = pcr_of_mark(front()->marks[method]);
  pop_front();
  while (front() != nullptr) {
    saved_buffer& record = kept.emplace_back(take_front("let_go_of_streak_end"));
    if (!record.marks.is_classified_by(method)) continue;
    // The first packet of another clock is already in `kept`, so it goes back with its mark and is
    // the new end of the streak.
    if (pcr_of_mark(record.marks[method]) != copy_clock) break;
    record.marks[method] = unclassified_mark;
    // The time of the run was told along with the mark that is taken away here, so it goes too.
    record.run_after_ms = no_known_run;
  }
  put_back(kept);
}

// A packet that its member handed over again from far back breaks the counters of what follows it, so that its next
// packets go unplaced until the next clock reference: the first placed one after it tells where the member's stream
// goes on. So too, where the front begins an unplaced streak, does the packet that ends it.
const saved_buffer* candidate_queue::placed_after_front(classification_method method) const {
  const saved_buffer* placed = nullptr;
  if (returned_.size() >= 2) {
    const auto after_front = std::next(returned_.rbegin());
    const auto found = std::find_if(after_front, returned_.rend(),
                                    [&](const saved_buffer& record) { return record.marks.is_classified_by(method); });
    if (found != returned_.rend()) return &*found;
  }
  std::size_t skipped = returned_.empty() ? 1 : 0;
  buffers_.look_ahead_while([&](const saved_buffer& record) {
    if (skipped > 0) {
      --skipped;
    } else if (record.marks.is_classified_by(method)) {
      placed = &record;
    }
    return placed == nullptr;
  });
  return placed;
}

// The packet that ends the streak, if nothing but stuffing comes before it. A packet with other
// content, or without data, ends the search with nullptr; a marked front is returned itself.
const saved_buffer* candidate_queue::streak_end_past_stuffing(classification_method method) const {
  const saved_buffer* end = nullptr;
  look_from_front_while([&](const saved_buffer& record) {
    if (record.marks.is_classified_by(method)) end = &record;
    return end == nullptr && record.raw_data && is_stuffing(record.raw_data.bytes());
  });
  return end;
}

// nullptr both where the front is marked, so that no streak begins there, and where the streak has
// no end yet.
const saved_buffer* candidate_queue::streak_end_record(classification_method method) const {
  const saved_buffer* first = front();
  return first == nullptr || first->marks.is_classified_by(method) ? nullptr : placed_after_front(method);
}

// What a member hands over at one moment it had by then, and the stream took time to send it, so
// the first of it must have come earlier by the stream time up to the last. Handed over at 20,000
// with 300 ms between the first and last marks and a lateness of 50, the first came by 19,650. The
// result is never later than `arrival_ms`, and the packets of the run are given their times as
// well.
std::int64_t candidate_queue::handed_over_by_ms(classification_method method, std::int64_t arrival_ms,
                                                std::int64_t lateness_ms) {
  const saved_buffer* first = front();
  if (first == nullptr) return arrival_ms;
  // The pace may have moved report_time back; adding the hold gives the actual moment, which is
  // the same for all that was handed over together.
  const std::int64_t handed_over_ms = first->report_time + first->held_ms;
  packet_mark start = unclassified_mark;
  packet_mark last = unclassified_mark;
  look_from_front_while([&](const saved_buffer& record) {
    if (record.report_time + record.held_ms != handed_over_ms) return false;
    const packet_mark mark = record.marks[method];
    if (mark == unclassified_mark) return true;
    if (start == unclassified_mark) {
      start = last = mark;
      return true;
    }
    const mark_relation step = relate_marks(method, last, mark);
    // A step back, or one long enough to be a jump, ends the run, since the marks across it tell
    // no stream time.
    if (step.to_earlier || stream_ms_between(method, last, mark) > min_recognised_jump_ms) return false;
    last = mark;
    return true;
  });
  // Fewer than two different marks, or none at all, give no span to count back.
  if (start == last) return arrival_ms;
  date_by_hand_over(method, handed_over_ms, last);
  return std::min(arrival_ms, handed_over_ms - stream_ms_between(method, start, last) - lateness_ms);
}

// Each packet of the run keeps its hand-over as the end of its hold: what reads when it went out sees how long its
// member held it, and what reads when the member had it sees the bound.
void candidate_queue::date_by_hand_over(classification_method method, std::int64_t handed_over_ms,
                                        packet_mark run_last) {
  const auto date = [&](saved_buffer& record) {
    if (record.report_time + record.held_ms != handed_over_ms) return false;
    const packet_mark mark = record.marks[method];
    if (mark == unclassified_mark) return true;
    if (mark == run_last) return false;
    const std::int64_t had_by_ms = handed_over_ms - stream_ms_between(method, mark, run_last);
    // Times move only backwards, and the hold grows by as much: reported at 19,900 with a hold of
    // 100 and 300 ms before the last of a hand-over at 20,000, a packet gets 19,700 and 300. The
    // sum stays 20,000, so the same run is found again next time, and dating it twice changes
    // nothing.
    if (had_by_ms < record.report_time) {
      record.report_time = had_by_ms;
      record.held_ms = handed_over_ms - had_by_ms;
      record.dated_by_hand_over = true;
    }
    return true;
  };
  for (auto record = returned_.rbegin(); record != returned_.rend(); ++record) {
    // The run has ended within returned_, so the ring behind it must not be touched.
    if (!date(*record)) return;
  }
  buffers_.change_ahead_while(date);
}

bool candidate_queue::handed_over_before(classification_method method, const saved_buffer& record,
                                         std::int64_t arrival_ms, std::int64_t lateness_ms,
                                         const stream_position& last_sent, std::int64_t run_after_ms) {
  // Only the front's time can be bounded by what its member handed over with it.
  const packet_mark sent_mark = last_sent.marks[method];
  // The strict comparison also keeps packets ahead of the last sent one from being given new times
  // by this question.
  if (&record != front() || sent_mark == unclassified_mark || !mark_earlier(method, record.marks[method], sent_mark))
    return false;
  return lies_at_or_before(method, record.marks[method], handed_over_by_ms(method, arrival_ms, lateness_ms), last_sent,
                           run_after_ms);
}

ULVO_HOT bool candidate_queue::release_streak_if_sent(classification_method method, std::int64_t earliest_ms,
                                                      std::int64_t latest_ms, std::int64_t lateness_ms,
                                                      const stream_position& last_sent) {
  const packet_mark* ending_mark = streak_end(method);
  // The streak is still open: with no mark to place it by, it stays.
  if (ending_mark == nullptr) return false;
  // Behind what was sent by its marks, the streak is a late copy unless even the earliest time its member could have
  // had it tells a jump back of the clock: no later than it handed it over with the rest of that run of the clock.
  // Ahead of it, the whole streak lies before an unmarked packet sent since only where its last packet came sooner
  // than that one, at the latest time it can have come.
  const packet_mark sent_mark = last_sent.marks[method];
  const bool behind_sent = sent_mark != unclassified_mark && mark_earlier(method, *ending_mark, sent_mark);
  if (!lies_at_or_before(method, *ending_mark, behind_sent ? earliest_ms : latest_ms, last_sent) &&
      !(behind_sent &&
        lies_at_or_before(method, *ending_mark, handed_over_by_ms(method, earliest_ms, lateness_ms), last_sent)))
    return false;
  release_streak(method, *ending_mark);
  return true;
}

// What was put back comes first, as it lies ahead of the ring and its ending marks have left the
// track. Meant for a front without a mark; nullptr while no end has come.
ULVO_HOT const packet_mark* candidate_queue::streak_end(classification_method method) {
  for (auto record = returned_.rbegin(); record != returned_.rend(); ++record) {
    if (record->marks.is_classified_by(method)) return &record->marks[method];
  }
  return track_of(method).ending_marks.front();
}

void candidate_queue::release_streak(classification_method method, packet_mark ending_mark) {
  ULVO_LOG_DEBUG(log_module::failover) << releasing << "initiated clearing of unclassified packets up to "
                                       << ending_mark << " component=" << component_id_;
  std::size_t count = 0;
  // Packets without a mark of this method may carry one of the other, so they leave by the usual
  // way, which keeps the other track in step. The ending packet itself stays.
  for (; front() != nullptr && !front()->marks.is_classified_by(method); ++count) pop_top_buffer_from_queue();
  ULVO_LOG_DEBUG(log_module::failover) << releasing << "cleared " << count << " packets, component=" << component_id_;

  if (const saved_buffer* next = front()) {
    ULVO_LOG_DEBUG(log_module::failover) << releasing
                                         << "finished clearing unclassified streak. Expecting packet id=" << ending_mark
                                         << " got packet id=" << next->marks[method] << " component=" << component_id_;
    ULVO_LOG_DEBUG(log_module::failover) << releasing << "cleared unclassified packets streak "
                                         << static_cast<int>(method) << " up to " << ending_mark << "; " << count
                                         << " elements. popped packet id from streaks queue=" << next->marks[method]
                                         << " component=" << component_id_;
  } else {
    ULVO_LOG_DEBUG(log_module::failover) << releasing << "cleared unclassified packets, out of buffers. Cleared "
                                         << count << " elements. component=" << component_id_;
  }
}

// Moves up to `count` packets on top of what the list holds, while the answer is about the list's
// whole length. `limit` bounds the extra packets alone.
bool candidate_queue::fetch_n_packets(classification_method method, std::size_t count, saved_buffer_list& list,
                                      std::size_t limit) {
  for (std::size_t moved = 0; moved < count && size() > 0; ++moved) move_front_to(list);
  // A list should not end in the middle of a streak: with a count of 3 and the marks A, none,
  // none, none, B, the fourth and B are moved too, if `limit` allows five.
  if (!list.empty() && method != classification_method::none && !list.back().marks.is_classified_by(method)) {
    const std::size_t before = list.size();
    // A least age of 0, so that fresh packets of the streak are not held back.
    fetch_all_unclassified_packets(method, list, 0, limit);
    ULVO_LOG_DEBUG(log_module::failover)
        << "compound_stream_candidate::fetch_n_packets - last fetched packet was unclassified, added "
        << list.size() - before << " packets from " << component_id_;
  }
  return list.size() >= count;
}

// Here `count` is the length the list is to reach, not the number to move: with 4 in it and a
// count of 10, at most 6 are moved. The first unmarked packet ends it sooner.
std::size_t candidate_queue::fetch_up_to_n_classified_packets(classification_method method, std::size_t count,
                                                              saved_buffer_list& list) {
  std::size_t moved = 0;
  for (; list.size() < count && front() != nullptr && front()->marks.is_classified_by(method); ++moved)
    move_front_to(list);
  ULVO_LOG_DEBUG(log_module::failover)
      << "compound_stream_candidate::fetch_up_to_n_classified_packets - fetched additional " << moved
      << " packets filled " << list.size() << " of " << count << " packets from " << component_id_;
  return moved;
}

bool candidate_queue::fetch_all_unclassified_packets(classification_method method, saved_buffer_list& list,
                                                     std::int64_t min_age_ms, std::size_t limit) {
  if (size() == 0) return false;
  const std::int64_t now = now_ms();
  const auto can_move = [&] { return size() > 0 && list.size() < limit; };
  // A packet younger than `min_age_ms` stops the loop as a marked one does.
  while (can_move() && !front()->marks.is_classified_by(method) && front()->age_ms(now) >= min_age_ms)
    move_front_to(list);
  // After a whole streak this is the marked packet that ends it. The list may be non-empty from
  // before the call, so one packet can move here even where the loop moved none.
  if (can_move() && !list.empty()) move_front_to(list);
  // True says that the queue held something, not that a packet was moved.
  return true;
}

}  // namespace ulvo
