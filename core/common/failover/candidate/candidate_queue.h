// The packets of one member on their way to its level: a lock-free ring for one producer, the member's thread, and
// one consumer, the group's.
//
// A streak is a run of packets that a method left unclassified. The queue remembers the mark that ends each, so
// that a streak can be let go as a whole once another member has supplied that stretch of the stream.
//
// The consumer may put packets that it has taken back in front of the ring, where they come out first.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "failover/packets/released_datagrams.h"
#include "failover/packets/saved_buffer.h"
#include "failover/packets/stream_position.h"
#include "foundation/thread/atomic_dynamic_queue.h"
#include "foundation/thread/block_ring.h"

namespace ulvo {

class candidate_queue {
 public:
  static constexpr std::size_t no_limit = 0x7FF'FFFF;

  // `capacity` is the level's measure of a full queue; the ring has room for `room` packets, when that is more, so
  // that a member that falls behind and then delivers its backlog at once does not lose what comes in time after it.
  candidate_queue(std::size_t capacity, std::string component_id, std::size_t room = 0);

  std::size_t capacity() const { return capacity_; }
  std::size_t room() const { return room_; }

  // For the producer. A full queue refuses the new packet and leaves it as it was; otherwise it moves in.
  bool push(saved_buffer&& record);
  // For the producer, the same in steps, so that the record is made in its place rather than moved there: the record
  // of the packet, which moves in, at the back of the queue but not yet in it; or null, with the packet left as it
  // was, where the queue is full. The producer then pushes it or discards it, before anything else.
  saved_buffer* make_back(member_packet& packet) { return buffers_.construct_back(std::move(packet)); }
  void push_made_back(const saved_buffer& record);
  void discard_made_back() { buffers_.discard(); }
  std::size_t size_seen_by_producer() const { return room_ - buffers_.write_available(); }

  // The rest is for the consumer. The front is null when the queue is empty, and valid until it is removed. Packets
  // are put back only where stitching takes them out for a while.
  const saved_buffer* front() const {
    if (!returned_.empty()) [[unlikely]]
      return &returned_.back();
    return buffers_.read_available() > 0 ? &buffers_.front() : nullptr;
  }
  std::size_t size() const { return returned_.size() + buffers_.read_available(); }
  bool queue_near_full() const;

  void pop_top_buffer_from_queue();
  // The same, handing over what it removes. The queue must not be empty.
  saved_buffer take_top_buffer_from_queue() { return take_front("pop_top_buffer_from_queue"); }
  // The same, at the end of `list`: the record moves from the queue straight to its place there, where a record
  // handed over and then put in place would move twice.
  saved_buffer& take_top_buffer_into(saved_buffer_list& list) {
    return take_front_into(list, "pop_top_buffer_from_queue");
  }
  std::optional<saved_buffer> get_next_buffer();
  void drain();
  // `records`, in their order, were the front of this queue, and become it again.
  void put_back(std::span<saved_buffer> records);
  // Grows whenever the consumer changes the queue, which may move or end the front.
  std::uint64_t changes() const { return changes_; }

  // These return how many packets they removed. `now` is by now_ms.
  std::size_t drop_packets_older_than(std::int64_t max_age_ms, std::int64_t now);
  std::size_t dump_while_near_full();
  // Nearly always none is too late: the level asks at every round.
  std::size_t release_too_late_packets(std::int64_t max_age_ms, std::int64_t now) {
    const saved_buffer* oldest = front();
    return oldest == nullptr || oldest->age_ms(now) <= max_age_ms ? 0 : release_too_late_from_front(max_age_ms, now);
  }
  // Whether the packet after the front lies at or after the mark by the method. Where the member could not place it,
  // as after a loss or a break of its counters, the packet that ends its streak tells; while the streak goes on, no.
  // Where the member counted it on from the front's own PCR, the next packet that carries a PCR of its own tells.
  bool next_lies_at_or_after(classification_method method, packet_mark mark) const;
  // Whether the unclassified streak at the front ends in a packet with a PCR of its own that its member handed over
  // again from far back: the first packet after it that the member placed by another clock lies at or after the
  // mark by the method. Looks as far as that packet.
  bool streak_ends_in_copy_from_far_back(classification_method method, packet_mark mark) const;
  // Lets go of that packet, as a copy of what went out, and leaves unplaced the packets that the member counted on
  // from its clock, as far back as it: they belong to the streak, which the next packet placed by another clock
  // ends. The rest keeps its place.
  void let_go_of_streak_end(classification_method method);
  // The mark that ends the unclassified streak at the front; null while the streak goes on.
  const packet_mark* streak_end(classification_method method);
  // Whether the member lost nothing from its packet of arrival order `from`, the front or one before it, up to the
  // packet that ends that streak: it delivered every packet that lies between the two in the stream.
  bool lost_nothing_to_streak_end(classification_method method, std::uint64_t from) const {
    const saved_buffer* end = streak_end_record(method);
    return end != nullptr && !end->mark_guessed && from != 0 && end->last_after_loss <= from;
  }
  // Where the member holds nothing but null packets from the front up to the packet that ends the unclassified
  // streak there, which has come: that packet; null otherwise.
  const saved_buffer* streak_end_past_stuffing(classification_method method) const;
  // The first packet from the front on that carries its own PCR, among the first `most`; null where none does.
  const saved_buffer* own_clock_from_front(std::size_t most) const;
  // When the member had the unclassified streak at the front, whose first packet reached the fastest member at
  // `arrival_ms`: no later than the packet that ends it, which came `end_lateness_ms(end)` after the fastest one. Where
  // the member held all that it had, its pace gives that packet the earlier time that the streak, after a loss of its
  // own, could not be given. `arrival_ms` while the streak goes on, or where its end came no earlier.
  template <typename Lateness>
  std::int64_t streak_arrival_ms(classification_method method, std::int64_t arrival_ms,
                                 const Lateness& end_lateness_ms) {
    if (streak_end(method) == nullptr) return arrival_ms;
    const saved_buffer* end = streak_end_record(method);
    return end == nullptr ? arrival_ms : std::min(arrival_ms, end->report_time - end_lateness_ms(*end));
  }
  // The latest that the member can have had the last packet of that streak: no later than the packet that ends it, at
  // the end of its hold. `arrival_ms` while the streak goes on.
  template <typename Lateness>
  std::int64_t streak_last_arrival_ms(classification_method method, std::int64_t arrival_ms,
                                      const Lateness& end_lateness_ms) const {
    const saved_buffer* end = streak_end_record(method);
    return end == nullptr ? arrival_ms : std::max(arrival_ms, end->report_time + end->held_ms - end_lateness_ms(*end));
  }
  // The latest that the member can have had its front packet, or the packet that ends the streak at the front, which
  // reached the fastest member at `arrival_ms` by its time and came `lateness_ms` after it: a member hands over in its
  // stream's order, so of a run of its clock that it handed over at one moment it had each packet no later than that
  // moment less the stream's time from that packet to the run's last. The run ends at a jump back of the marks, or at
  // a step ahead longer than a jump the level recognises, which may be a jump ahead. `arrival_ms` where no later time
  // follows. It looks through what was handed over with the front: for the level's rare weighing of a jump.
  // It dates each packet of that run by the same bound, as held until the hand-over.
  [[gnu::noinline]] std::int64_t handed_over_by_ms(classification_method method, std::int64_t arrival_ms,
                                                   std::int64_t lateness_ms);
  // Lets go of all that lies at or before what was sent, but not what came after a jump back of the clock, and
  // counts the classified packets among it, noting each in `released` where that is not null. The packets came
  // `lateness_ms` after the fastest member had them, or, where `caught_up` is not null, as that tells of each.
  std::size_t release_sent_packets(classification_method method, const stream_position& last_sent,
                                   std::int64_t lateness_ms, const member_lateness* caught_up = nullptr,
                                   released_datagrams* released = nullptr);
  // The same, keeping the datagram of the member's own copy of what was sent where it lets go of one.
  std::size_t release_sent_packets_keeping_copy(classification_method method, const stream_position& last_sent,
                                                std::int64_t lateness_ms, const member_lateness* caught_up = nullptr,
                                                released_datagrams* released = nullptr);
  // The arrival order of the packet with the very marks of what was sent that the last release let go of: the
  // member's own copy of it. Zero where it let go of none.
  std::uint64_t released_copy_of_sent() const { return released_copy_of_sent_; }
  // The datagram of the copy of what was sent that release_sent_packets_keeping_copy let go of last; empty before.
  const buffer_ptr& kept_copy_of_sent() const { return kept_copy_of_sent_; }
  // Of the latest such copy that its member read as filler data (see saved_buffer.h): its arrival order, its member,
  // when it came, and the latest of its member's datagrams up to it that came right after a loss. Its arrival order is
  // released_copy_of_sent where the copy that was let go of last is filler.
  struct kept_filler {
    std::uint64_t arrival_order = 0;
    const std::string* source = nullptr;
    std::int64_t arrival_ms = 0;
    std::uint64_t after_loss = 0;
  };
  const kept_filler& kept_copy_as_filler() const { return kept_filler_; }

  // Lets go of the first `within` packets up to the last of them that `is_sent` picks, and returns how many.
  template <typename Predicate>
  std::size_t release_through_last(std::size_t within, Predicate is_sent) {
    const auto nowhere = [](const saved_buffer&) { return false; };
    return release_through_last(within, within, nowhere, is_sent).released;
  }
  // The same, looking at the first `surely` packets, and past each further one only where `goes_on_past` it.
  struct search_result {
    std::size_t released = 0;
    std::size_t looked_at = 0;
    bool reach_ended = false;  // A packet lay beyond reach.
  };
  template <typename Reach, typename Predicate>
  search_result release_through_last(std::size_t within, std::size_t surely, Reach goes_on_past, Predicate is_sent) {
    return release_through_last(within, surely, goes_on_past, is_sent, [](const saved_buffer&) { return false; });
  }
  // The same, where a packet before the last one that `is_sent` picks may be the copy that one seemed to be: the
  // first of them that `is_same_copy` picks, once `is_sent` has picked the last, ends what is let go of.
  template <typename Reach, typename Predicate, typename Earlier>
  search_result release_through_last(std::size_t within, std::size_t surely, Reach goes_on_past, Predicate is_sent,
                                     Earlier is_same_copy);

  // Calls `look` with the packets from the front on, as long as it returns true: for the level's rare searches.
  template <typename Look>
  void look_while(Look look) const {
    look_from_front_while(look);
  }

  // Moves `count` packets, then the rest of a streak that they end in, while `list` is shorter than `limit`.
  bool fetch_n_packets(classification_method method, std::size_t count, saved_buffer_list& list, std::size_t limit);
  // Moves classified packets until `list` holds `count`.
  std::size_t fetch_up_to_n_classified_packets(classification_method method, std::size_t count,
                                               saved_buffer_list& list);
  // Moves the packets of a streak that are old enough, and the one behind them. False when the queue is empty.
  bool fetch_all_unclassified_packets(classification_method method, saved_buffer_list& list, std::int64_t min_age_ms,
                                      std::size_t limit = no_limit);

 private:
  // As pop_top_buffer_from_queue, inline.
  void pop_front();
  // The front, to change; null when the queue is empty.
  saved_buffer* front_to_change() {
    if (!returned_.empty()) [[unlikely]]
      return &returned_.back();
    return buffers_.read_available() > 0 ? &buffers_.front() : nullptr;
  }
  template <bool keeps_copy>
  std::size_t release_sent_packets_as(classification_method method, const stream_position& last_sent,
                                      std::int64_t lateness_ms, const member_lateness* caught_up,
                                      released_datagrams* released);
  template <bool keeps_copy, typename Lateness>
  std::size_t release_sent_packets_by(classification_method method, const stream_position& last_sent,
                                      const Lateness& lateness_of, released_datagrams* released);
  struct streak_track {
    bool open = false;  // The producer's.
    atomic_dynamic_queue<packet_mark> ending_marks;
  };

  streak_track& track_of(classification_method method) {
    return streaks_[method == classification_method::rtp ? 0 : 1];
  }
  // Of the record that is queued next.
  void note_streaks(const packet_marks& marks);
  static void note_streak(streak_track& track, packet_mark mark);
  [[gnu::noinline]] static void end_open_streak(streak_track& track, packet_mark ending_mark);
  saved_buffer take_front(std::string_view operation);
  saved_buffer take_from_ring(std::string_view operation = "pop_top_buffer_from_queue");
  saved_buffer& take_front_into(saved_buffer_list& list, std::string_view operation);
  saved_buffer& take_from_ring_into(saved_buffer_list& list, std::string_view operation = "pop_top_buffer_from_queue");
  // A packet of the queue's own leaves: the streak that it ends is over. Inline, for every packet that leaves passes
  // here, and nearly every one ends no streak: the rare end lies apart.
  void pass_ending_marks(const packet_marks& leaving, std::string_view operation) {
    static_assert(std::size(classifying_methods) == 2, "a streak of each method is passed here");
    pass_ending_mark(classification_method::rtp, leaving, operation);
    pass_ending_mark(classification_method::ts_content, leaving, operation);
  }
  void pass_ending_mark(classification_method method, const packet_marks& leaving, std::string_view operation) {
    // A streak ends with a classified packet.
    if (!leaving.is_classified_by(method)) return;
    const packet_mark* oldest = track_of(method).ending_marks.front();
    if (oldest != nullptr && *oldest == leaving[method]) [[unlikely]]
      end_streak(method, leaving, operation);
  }
  [[gnu::noinline]] void end_streak(classification_method method, const packet_marks& leaving,
                                    std::string_view operation);
  void move_front_to(saved_buffer_list& list) { take_front_into(list, "pop_top_buffer_from_queue"); }
  void release_streak(classification_method method, packet_mark ending_mark);
  [[gnu::noinline]] std::size_t release_too_late_from_front(std::int64_t max_age_ms, std::int64_t now);
  // Releases the unclassified streak at the front where the packet that ends it lies at or before `last_sent`; the
  // member may have had its start as early as `earliest_ms` (streak_arrival_ms) and its last packet as late as
  // `latest_ms` (streak_last_arrival_ms). Apart from the release of classified packets, which nearly every pass runs.
  [[gnu::noinline]] bool release_streak_if_sent(classification_method method, std::int64_t earliest_ms,
                                                std::int64_t latest_ms, std::int64_t lateness_ms,
                                                const stream_position& last_sent);
  // Whether `record`, the front, which lies behind `last_sent` by its marks but came too late for that run of the
  // clock by its time, lies at or before it by the latest time its member can have had it (handed_over_by_ms). Apart
  // from the release of classified packets, which nearly every pass runs.
  [[gnu::noinline]] bool handed_over_before(classification_method method, const saved_buffer& record,
                                            std::int64_t arrival_ms, std::int64_t lateness_ms,
                                            const stream_position& last_sent, std::int64_t run_after_ms);
  void date_by_hand_over(classification_method method, std::int64_t handed_over_ms, packet_mark run_last);
  // The first packet after the front that is classified by the method; null where there is none yet. It looks no
  // further, for the front may lead a long backlog.
  const saved_buffer* placed_after_front(classification_method method) const;
  // The first packet after the front that carries its own PCR; null where none has come yet. It looks no further,
  // which the spacing of the PCRs bounds.
  const saved_buffer* own_clock_after_front() const;
  // Calls `look` with the packets from the front on, as long as it returns true.
  template <typename Look>
  void look_from_front_while(Look look) const {
    for (auto record = returned_.rbegin(); record != returned_.rend(); ++record) {
      if (!look(*record)) return;
    }
    buffers_.look_ahead_while(look);
  }
  // The packet that ends the unclassified streak at the front; null where the front is classified or the streak goes
  // on.
  const saved_buffer* streak_end_record(classification_method method) const;

  const std::size_t capacity_;
  const std::size_t room_;
  const std::string component_id_;
  // Blocks of it are taken as it fills: a member holds about a latency, and the room is for a backlog.
  block_ring<saved_buffer> buffers_;
  std::array<streak_track, std::size(classifying_methods)> streaks_;
  // What was put back, the front last. The tracks no longer hold the marks that end its streaks.
  std::vector<saved_buffer> returned_;
  std::uint64_t changes_ = 0;
  std::uint64_t released_copy_of_sent_ = 0;
  buffer_ptr kept_copy_of_sent_;
  kept_filler kept_filler_;
  // Where release_through_last looks at packets, kept for its room.
  saved_buffer_list searched_;
};

// As if the packets had all been taken and the rest put back: what was put back before is looked at where it lies,
// and only what the ring holds of them moves, under it.
template <typename Reach, typename Predicate, typename Earlier>
candidate_queue::search_result candidate_queue::release_through_last(std::size_t within, std::size_t surely,
                                                                     Reach goes_on_past, Predicate is_sent,
                                                                     Earlier is_same_copy) {
  std::size_t count = std::min(within, size());
  const std::size_t sure = std::min(count, surely);
  std::size_t in_returned = std::min(sure, returned_.size());
  saved_buffer_list& from_ring = searched_;
  while (in_returned + from_ring.size() < sure) take_from_ring_into(from_ring);
  // Past those, on to the next only where the last one looked at lets the search go on.
  bool reach_ended = false;
  while (in_returned + from_ring.size() < count) {
    const saved_buffer* last = !from_ring.empty() ? &from_ring.back()
                               : in_returned > 0  ? &returned_[returned_.size() - in_returned]
                                                  : nullptr;
    if (last != nullptr && !goes_on_past(*last)) {
      reach_ended = true;
      break;
    }
    if (in_returned < returned_.size()) {
      ++in_returned;
    } else {
      take_from_ring_into(from_ring);
    }
  }
  count = in_returned + from_ring.size();
  // The predicates only look: where the records lie is read once, not again after each call.
  const saved_buffer* const returned_end = returned_.data() + returned_.size();
  const saved_buffer* const ring = from_ring.data();
  const auto record = [returned_end, ring, in_returned](std::size_t index) -> const saved_buffer& {
    return index < in_returned ? *(returned_end - 1 - index) : ring[index - in_returned];
  };
  std::size_t released = 0;
  for (std::size_t index = count; index > 0; --index) {
    if (is_sent(record(index - 1))) {
      released = index;
      break;
    }
  }
  for (std::size_t index = 0; index + 1 < released; ++index) {
    if (is_same_copy(record(index))) {
      released = index + 1;
      break;
    }
  }
  ++changes_;
  returned_.erase(returned_.end() - static_cast<std::ptrdiff_t>(std::min(released, in_returned)), returned_.end());
  const std::size_t released_from_ring = released > in_returned ? released - in_returned : 0;
  returned_.insert(returned_.begin(), std::make_move_iterator(from_ring.rbegin()),
                   std::make_move_iterator(from_ring.rend() - static_cast<std::ptrdiff_t>(released_from_ring)));
  from_ring.clear();
  return {.released = released, .looked_at = count, .reach_ended = reach_ended};
}

}  // namespace ulvo
