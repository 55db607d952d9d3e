#include "failover/merging/packet_gathering.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <span>
#include <utility>

#include "failover/packets/datagram_hash.h"
#include "failover/packets/stream_position.h"
#include "foundation/code_layout.h"
#include "foundation/log/log.h"

namespace ulvo {
namespace {

constexpr std::string_view fetching = "compound_stream::fetch_packets_from_candidates - ";
// Copies of what was sent without a place of its own lie near the front of a queue: no further back than the
// datagrams that the level remembers sending, or behind a burst that the member which sent them lost, and which this
// member holds before them. Past that, no packet reached its member later than the latest of those reached theirs.
constexpr std::size_t copies_searched = 16;
constexpr std::string_view gathering = "compound_stream::gather_packets_from_candidates - ";

ULVO_RARELY_RUN void log_fetched_packet(const compound_stream_candidate_status& status) {
  if (const saved_buffer* packet = status.current()) {
    ULVO_LOG_DEBUG(log_module::failover) << "compound_stream::compound_stream_candidate_status::release_packets_and_"
                                            "fetch_earliest_packet - fetched packet with pid "
                                         << packet->marks << " id=" << status.candidate->get_initial_stream();
  }
}

void log_fetched(const compound_stream_candidate_status& status) {
  if (log_is_debug(log_module::failover)) log_fetched_packet(status);
}

// The ids are compared again only where the source has changed since.
bool is_previous_source(compound_stream_candidate_status& status, const sent_history& sent) {
  if (status.previous_source_seen.first != sent.previous_source_changes())
    status.previous_source_seen = {sent.previous_source_changes(), status.id() == sent.previous_source()};
  return status.previous_source_seen.second;
}

[[gnu::noinline]] void prevent_overflow(compound_stream_candidate_status& status) {
  const std::size_t dumped = status.queue().dump_while_near_full();
  if (dumped > 0)
    ULVO_LOG_DEBUG(log_module::failover) << fetching << "preventing overflow, dumping=" << dumped
                                         << " packet(s) from component = " << status.id();
}

// Whether the packet that `record` seems to copy went out in place of the member's own copy, which stitching took
// from its queue before the record came: the record, filler data of the same bytes, is the next round. A member
// delivers in the stream's order, so a loss of its own between the two changes nothing of that; taken for a copy, the
// record would take along what the member had between them, which the member sent from may have lost.
[[gnu::noinline]] bool own_copy_left(const compound_stream_candidate_status& status, const saved_buffer& record,
                                     std::uint64_t copied, const sent_history& sent) {
  const byte_view datagram = record.raw_data.bytes();
  if (record.breaks_continuity || !is_filler_data(datagram)) return false;
  const std::uint64_t hash = datagram_hash(datagram);
  return status.copies_left->any_of([&](const left_copies::copy& left) {
    return left.hash == hash && left.arrival_order < record.arrival_order &&
           sent.is_copy_of_sent(copied, left.place, datagram);
  });
}

// A member's order is the stream's: each of its copies of what was sent copies a datagram sent after the one that its
// copy before did. Filler data with the bytes of one sent no later than that is the next round of those bytes, however
// soon it came, and whatever the member lost since its copy. So it is after its copy that its marks let go of, where
// that has the bytes of the one sent: marks that a member counted on past a loss of its own may match those of a
// datagram further on, as where another member had stalled and handed over what it held at once.
bool comes_round_after_last_copy(const compound_stream_candidate_status& status, const saved_buffer& record,
                                 std::uint64_t copied, const sent_history& sent) {
  const sent_history::member_copy found = status.last_copy;
  if (found.sent != 0 && copied <= found.sent && record.arrival_order > found.arrival_order) return true;
  const sent_history::member_copy marked = status.marked_copy;
  const buffer_ptr& marked_datagram = status.queue().kept_copy_of_sent();
  if (marked.sent == 0 || copied > marked.sent || record.arrival_order <= marked.arrival_order || !marked_datagram)
    return false;
  return sent.sent_with_bytes(marked.sent, marked_datagram.bytes());
}

// Tells the last check which datagram sent the member's copy of filler data that ends what was let go of copied. Out of
// line: streams without filler never come here.
ULVO_OUT_OF_LINE void note_copy_of_filler(released_datagrams& released, const sent_history& sent,
                                          sent_history::member_copy copy, released_datagram filler) {
  const sent_history::sender copied = sent.sender_of(copy.sent);
  filler.arrival_order = copy.arrival_order;
  filler.copied_source = copied.source;
  filler.copied_order = copied.arrival_order;
  released.note_copy(std::move(filler));
}

// Its own copy of the last one sent, which its marks let go of, tells the last check as well as one found by its bytes
// which datagram sent it copies, where it is filler data, which tells no place by its bytes. The last check counts it
// only where its member delivered as many since its known place as went out up to that datagram, and lost nothing
// between (see member_placer::note_marked_copy).
ULVO_OUT_OF_LINE void note_marked_copy_of_filler(const compound_stream_candidate_status& status,
                                                 released_datagrams& released, const sent_history& sent) {
  const candidate_queue::kept_filler& filler = status.queue().kept_copy_as_filler();
  note_copy_of_filler(released, sent, status.marked_copy,
                      {.source = filler.source,
                       .arrival_ms = filler.arrival_ms,
                       .last_after_loss = filler.after_loss,
                       .by_marks = true});
}

// Releases the candidate's copies of what was sent, up to the last of them, as far as they may lie. Apart from the
// fetch, as most rounds have no copies to look for.
ULVO_HOT [[gnu::noinline]] std::size_t release_copies_of_sent(compound_stream_candidate_status& status,
                                                              bool front_unplaced, const level_round& round,
                                                              const sent_history& sent) {
  const std::uint64_t generation = front_unplaced ? sent.sent_generation() : sent.unplaced_generation();
  const auto front_order = [&] {
    const saved_buffer* first = status.queue().front();
    return first != nullptr ? first->arrival_order : 0;
  };
  // Where a packet beyond its reach ended the last search, what came after that lies beyond it too.
  const compound_stream_candidate_status::copies_search& searched = status.copies_searched_at;
  if (searched.front_order == front_order() && searched.generation == generation &&
      (searched.reach_ended || searched.looked_at >= std::min(status.queue().size(), copies_searched))) {
    return 0;
  }
  // Past the first few, on while the last one looked at came no later than the latest of what went out: the candidate
  // holds a burst that the member which sent those lost, and a copy lies behind it, the next after it at the latest.
  // The burst may be as long as the latency, and the bitrate is known only roughly.
  const std::int64_t latest_ms = sent.latest_arrival_ms();
  std::optional<std::size_t> further;
  const auto goes_on_past = [&](const saved_buffer& previous) {
    if (status.arrival_at_fastest_ms(previous) > latest_ms) return false;
    if (!further) {
      const std::int64_t burst_ms = std::clamp<std::int64_t>(
          latest_ms + copy_arrival_spread_ms - sent.last_position().arrival_ms, 0, round.settings.latency_ms);
      further = static_cast<std::size_t>(2 * round.datagrams_passing_in(burst_ms));
    }
    if (*further == 0) return false;
    --*further;
    return true;
  };
  // Filler data comes round to the same bytes a few datagrams on, sooner than times tell a copy from the next round:
  // where the member delivered its own copy of a datagram sent earlier in a run with nothing lost since, a later
  // packet of that run with the same bytes is the next round, and what lies between the two came after the one sent.
  // Only the earlier goes.
  std::uint64_t picked_after_loss = 0;
  // The copy that ends what is let go of, where it is filler data: the last check places its member by it, its arrival
  // order the last copy's and what came right after a loss up to it picked_after_loss. The search ends at the one that
  // is_same_copy picks, which reads picked_after_loss as is_sent left it.
  struct {
    const std::string* source = nullptr;
    std::int64_t report_time = 0;
    bool filler = false;
  } picked;
  const auto pick = [&](const saved_buffer& record, bool filler) {
    picked_after_loss = record.last_after_loss;
    picked = {.source = record.source, .report_time = record.report_time, .filler = filler};
  };
  const auto is_sent = [&](const saved_buffer& record) {
    const std::uint64_t copied = sent.copied_sent(record, status.lateness_of(record),
                                                  record.marks.is_classified_by(round.method), status.last_copy);
    if (copied == 0 || (status.copies_left != nullptr && own_copy_left(status, record, copied, sent))) return false;
    const bool filler = is_filler_data(record.raw_data.bytes());
    if (filler &&
        (comes_round_after_last_copy(status, record, copied, sent) || sent.went_out_from_before(copied, record) ||
         sent.delivered_past(status.latest_copy(), copied, record)))
      return false;
    status.last_copy = {.arrival_order = record.arrival_order, .sent = copied};
    pick(record, filler);
    return true;
  };
  const auto is_same_copy = [&](const saved_buffer& record) {
    const sent_history::member_copy later = status.last_copy;
    if (picked_after_loss > record.arrival_order || !is_filler_data(record.raw_data.bytes()) ||
        sent.copied_sent(record, status.lateness_of(record), record.marks.is_classified_by(round.method), {}) !=
            later.sent)
      return false;
    status.last_copy = {.arrival_order = record.arrival_order, .sent = later.sent};
    pick(record, true);
    return true;
  };
  const candidate_queue::search_result search =
      status.queue().release_through_last(status.queue().size(), copies_searched, goes_on_past, is_sent, is_same_copy);
  status.copies_searched_at = {.front_order = front_order(),
                               .generation = generation,
                               .looked_at = search.looked_at - search.released,
                               .reach_ended = search.reach_ended};
  if (picked.filler && round.released != nullptr)
    note_copy_of_filler(
        *round.released, sent, status.last_copy,
        {.source = picked.source, .arrival_ms = picked.report_time, .last_after_loss = picked_after_loss});
  return search.released;
}

ULVO_RARELY_RUN void fetch_from_black_box(compound_stream_candidate_status& status) {
  status.consider_and_remove_front();
  ULVO_LOG_DEBUG(log_module::failover)
      << "compound_stream_candidate::release_packets_and_fetch_earliest_packet - popped black box packet. id="
      << status.id();
}

// `selected` is the candidate that supplied the last packet.
ULVO_HOT std::uint64_t fetch_for_merging(compound_stream_candidate_status& status, bool selected,
                                         const level_round& round, const sent_history& sent,
                                         std::int64_t shared_hold_ms) {
  const bool dumping_allowed = !selected;
  if (dumping_allowed && status.candidate->is_black_box()) {
    fetch_from_black_box(status);
    return 0;
  }
  const compound_stream_candidate::released_packets released =
      status.candidate->release_packets_and_fetch_earliest_packet(
          sent.last_position(), sent.placed_handed_over_late(), round.method, dumping_allowed, status.lateness_ms(),
          status.caught_up(), shared_hold_ms, round.now, round.released);
  std::size_t cleared = released.cleared;
  // Its own copy of the last one sent, let go of by its marks, tells as well as one found by its bytes that filler
  // data with the bytes of that one or of one before, later in a run without a loss, is the next round of them.
  if (released.copy_of_sent != 0 && !selected) {
    status.marked_copy = {.arrival_order = released.copy_of_sent, .sent = sent.sent_generation()};
    // Its member read whether it is filler data, as it went through its packets.
    if (status.queue().kept_copy_as_filler().arrival_order == released.copy_of_sent && round.released != nullptr)
        [[unlikely]]
      note_marked_copy_of_filler(status, *round.released, sent);
  }
  // A member that has lost count of its stream since a loss of its own cannot place the copies of what another
  // member sent meanwhile, and they would stay in front of what it has after them: each packet sent may be one.
  const saved_buffer* front = status.queue().front();
  const bool front_unplaced = front != nullptr && !front->marks.is_classified_by(round.method);
  if (sent.has_sent_unplaced() || front_unplaced) {
    cleared += release_copies_of_sent(status, front_unplaced, round, sent);
    front = status.queue().front();
  }
  // Where the queue was empty, the member's thread may have put a packet into it since.
  status.consider(front != nullptr ? front : status.queue().front());
  log_fetched(status);
  // One is this candidate's copy of the packet sent last.
  return cleared > 1 ? cleared - 1 : 0;
}

// Nothing is held back: the front packet leaves the queue whether it is sent or not.
[[gnu::noinline]] void fetch_for_failover_only(compound_stream_candidate_status& status, bool another_is_selected) {
  if (another_is_selected) prevent_overflow(status);
  status.consider_and_remove_front();
}

// A standby holds one latency of packets, ready to take over. Apart from the merging that runs beside it.
[[gnu::noinline]] void fetch_from_standby(compound_stream_candidate_status& status, const level_round& round,
                                          bool another_is_selected, std::int64_t shared_hold_ms) {
  const bool danger = status.queue().queue_near_full();
  const std::size_t dropped =
      status.queue().drop_packets_older_than(round.settings.latency_ms + shared_hold_ms, round.now);
  if (dropped == 0 && another_is_selected) prevent_overflow(status);
  status.consider_front();
  ULVO_LOG_DEBUG(log_module::failover) << fetching << "dropped=" << dropped
                                       << " from inactive stream; overflow danger=" << danger
                                       << " component=" << status.id();
}

// Apart from the fetch for merging, which runs in most passes.
[[gnu::noinline]] void fetch_without_merging(compound_stream_candidate_status& status, const level_round& round,
                                             bool selected, bool another_is_selected, std::int64_t shared_hold_ms) {
  if (round.settings.mode == failover_mode::failover_only) {
    fetch_for_failover_only(status, another_is_selected);
  } else if (selected) {
    status.consider_front();
    log_fetched(status);
  } else {
    fetch_from_standby(status, round, another_is_selected, shared_hold_ms);
  }
}

// The end of a log line about a candidate.
struct run_and_role {
  const compound_stream_candidate_status& status;
  std::int64_t now;

  friend std::ostream& operator<<(std::ostream& out, const run_and_role& of) {
    return out << " clean run time=" << of.now - of.status.clean_run_start_ms << " state=" << of.status.role;
  }
};

// Before the candidate's packet is registered; `restarts` where it comes before those gathered.
ULVO_RARELY_RUN void log_gathered(const gathered_packets& gathered, const compound_stream_candidate_status& status,
                                  std::int64_t now, bool restarts) {
  const saved_buffer& packet = *status.current();
  const run_and_role standing{status, now};
  ULVO_LOG_DEBUG(log_module::failover) << gathering << "buffer age=" << packet.age_ms(now)
                                       << " candidate=" << status.id() << " pid=" << packet.marks << standing;
  if (restarts) {
    ULVO_LOG_DEBUG(log_module::failover) << gathering << "clearing gathered packets (" << gathered.earliest.size()
                                         << ") found id=" << packet.marks << " candidate=" << status.id() << standing;
  } else {
    ULVO_LOG_DEBUG(log_module::failover) << gathering << "registered candidate packet=" << packet.marks
                                         << " candidate=" << status.id() << standing;
  }
}

ULVO_RARELY_RUN void log_passed_over(const gathered_packets& gathered, const compound_stream_candidate_status& status) {
  ULVO_LOG_DEBUG(log_module::failover) << gathering << "skippping candidate=" << status.id()
                                       << " has packet id=" << status.current()->marks
                                       << " earliest found=" << gathered.earliest_marks;
}

// Inline in gather_one, as nearly every candidate's packet in every pass is classified.
[[gnu::always_inline]] inline void gather_classified(gathered_packets& gathered,
                                                     const compound_stream_candidate_status& status,
                                                     const level_round& round) {
  const saved_buffer& packet = *status.current();
  const packet_mark mark = packet.marks[round.method];
  const packet_mark earliest_mark = gathered.earliest_marks[round.method];
  if (!gathered.earliest.empty() && mark_earlier(round.method, earliest_mark, mark)) {
    if (log_is_debug(log_module::failover)) log_passed_over(gathered, status);
    return;
  }

  // Copies of one datagram mostly bear the very same marks, which no method tells apart.
  const bool restarts = mark != earliest_mark || (!same_marks(packet.marks, gathered.earliest_marks) &&
                                                  marks_earlier(packet.marks, gathered.earliest_marks));
  if (log_is_debug(log_module::failover)) log_gathered(gathered, status, round.now, restarts);
  if (restarts) {
    gathered.earliest.clear();
    gathered.earliest_marks = packet.marks;
  }
  // Copies of one datagram reached the fastest member together, and the copy whose member tells that the soonest
  // counts: a member may hand over what it has in clumps, long after it received it.
  const std::int64_t age_ms = status.age_with_latency(packet, round.now);
  if (gathered.earliest.empty() || age_ms > gathered.earliest_age_ms) {
    gathered.earliest_report_time = packet.report_time;
    gathered.earliest_age_ms = age_ms;
  }
  // Emplace, which the library inlines wherever it is called: its push is left out of line in a large function.
  gathered.earliest.emplace_back(&status);
}

// Where the candidate's packet seems to come after a jump back by its time: whether it still does by the latest time
// its member can have had it, handed over at once with the rest of its run of the clock (candidate_queue::
// handed_over_by_ms). A member that stalled hands over a round of a loop late, and its time alone makes it this
// round's.
[[gnu::noinline]] bool comes_after_jump_by_hand_over(const compound_stream_candidate_status& status,
                                                     const level_round& round, const sent_history& sent,
                                                     std::int64_t arrival_ms, std::int64_t run_after_ms) {
  const saved_buffer& packet = *status.current();
  if (&packet != status.queue().front()) return true;
  return follows_jump_back(round.method, packet.marks[round.method],
                           status.queue().handed_over_by_ms(round.method, arrival_ms, status.lateness_of(packet)),
                           sent.last_position(), run_after_ms);
}

// Apart from the classified packets that nearly every round looks at.
ULVO_HOT [[gnu::noinline]] bool streak_lies_behind_jump(compound_stream_candidate_status& status,
                                                        const level_round& round, const sent_history& sent,
                                                        std::int64_t arrival_ms) {
  const packet_mark* streak_end = status.queue().streak_end(round.method);
  if (streak_end == nullptr) return false;
  // A streak that its member held, with all that came after it, came later than its marks say, as one after a jump
  // does; its end tells how much earlier the member had it.
  // Nor can it have had that end later than it handed it over with the rest of its run of the clock.
  const auto lateness_of = [&](const saved_buffer& packet) { return status.lateness_of(packet); };
  const std::int64_t streak_ms = status.queue().streak_arrival_ms(round.method, arrival_ms, lateness_of);
  return follows_jump_back(round.method, *streak_end, streak_ms, sent.last_position()) &&
         follows_jump_back(
             round.method, *streak_end,
             status.queue().handed_over_by_ms(round.method, streak_ms, status.lateness_of(*status.current())),
             sent.last_position());
}

// Whether the candidate's packet, or the end of the streak that it begins, comes after a jump back of the stream's
// clock that the level has not yet passed.
bool lies_behind_jump(compound_stream_candidate_status& status, const level_round& round, const sent_history& sent) {
  if (round.method != classification_method::ts_content) return false;
  const saved_buffer& packet = *status.current();
  const std::int64_t arrival_ms = status.arrival_at_fastest_ms(packet);
  if (packet.marks.is_classified_by(round.method)) {
    const std::int64_t run_after_ms = packet.run_after_at_fastest_ms(status.lateness_of(packet));
    return follows_jump_back(round.method, packet.marks[round.method], arrival_ms, sent.last_position(),
                             run_after_ms) &&
           comes_after_jump_by_hand_over(status, round, sent, arrival_ms, run_after_ms);
  }
  return streak_lies_behind_jump(status, round, sent, arrival_ms);
}

// Where the candidate's front begins an unplaced streak that a packet handed over again from far back ends, as where
// its member handed that over right after a loss of its own: the streak, with what the member counted on from that
// packet's clock, is the member's next after what went out, and must not wait behind it, nor keep the group waiting
// for it. The packet goes, as a copy, where the first packet after it that the member placed by another clock lies
// at or after what was sent.
ULVO_RARELY_RUN bool let_go_of_streak_end_from_far_back(compound_stream_candidate_status& status,
                                                        const level_round& round, const sent_history& sent) {
  candidate_queue& queue = status.queue();
  if (!queue.streak_ends_in_copy_from_far_back(round.method, sent.last_marks()[round.method])) return false;
  ULVO_LOG_DEBUG(log_module::failover) << gathering
                                       << "letting go of a packet handed over again from far back that ends a "
                                          "streak. candidate="
                                       << status.id() << " last sent=" << sent.last_marks();
  queue.let_go_of_streak_end(round.method);
  status.consider_front();
  return true;
}

// Where the candidate's packet lies behind a jump back of the clock: whether it is one that its member handed over
// again from far back, as its input let a replay pass, rather than the first after a jump. It came later than its marks
// say, as that one does, but a jump takes the stream along, and the member's next packet lies at or after what was
// sent. Then it is let go, as a copy of what went out, and the candidate's next packet is considered in its place.
ULVO_RARELY_RUN bool let_go_of_copy_from_far_back(compound_stream_candidate_status& status, const level_round& round,
                                                  const sent_history& sent) {
  const saved_buffer* packet = status.current();
  if (packet == status.queue().front() && !packet->marks.is_classified_by(round.method))
    return let_go_of_streak_end_from_far_back(status, round, sent);
  if (packet != status.queue().front() || !packet->marks.is_classified_by(round.method) ||
      !status.queue().next_lies_at_or_after(round.method, sent.last_marks()[round.method]))
    return false;
  ULVO_LOG_DEBUG(log_module::failover) << gathering
                                       << "letting go of a packet handed over again from far back. candidate="
                                       << status.id() << " pid=" << packet->marks << " last sent=" << sent.last_marks();
  status.queue().pop_top_buffer_from_queue();
  status.consider_front();
  return true;
}

ULVO_RARELY_RUN void set_black_box_aside(gathered_packets& gathered, compound_stream_candidate_status& status) {
  ULVO_LOG_DEBUG(log_module::failover) << gathering << "black box stream packet extracted. candidate=" << status.id();
  status.role = candidate_role::set_aside;
  ++gathered.black_boxes;
}

// Apart from the classified packets that nearly every round gathers.
ULVO_HOT [[gnu::noinline]] void gather_unclassified(gathered_packets& gathered,
                                                    compound_stream_candidate_status& status,
                                                    const level_round& round) {
  const saved_buffer& packet = *status.current();
  ULVO_LOG_DEBUG(log_module::failover) << gathering << "unclassified packet queued. candidate=" << status.id()
                                       << " status=" << status.role;
  status.last_unclassified_ms = round.now;
  ++gathered.unclassified;
  gathered.unclassified_source = &status;
  if (!status.offers_black_box() && status.age_ms(packet, round.now) < round.settings.latency_ms)
    gathered.unclassified_too_early = true;
}

// Inline where the candidates are gathered, for it runs for each of them in every pass.
[[gnu::always_inline]] inline void gather_one(gathered_packets& gathered, compound_stream_candidate_status& status,
                                              const level_round& round) {
  const saved_buffer& packet = *status.current();
  if (packet.marks[round.method] == black_box_mark) {
    set_black_box_aside(gathered, status);
  } else if (!packet.marks.is_classified_by(round.method)) {
    gather_unclassified(gathered, status, round);
  } else {
    ++gathered.classified;
    gather_classified(gathered, status, round);
  }
}

ULVO_RARELY_RUN void log_without_packet(std::string_view id) {
  ULVO_LOG_DEBUG(log_module::failover) << gathering << "packet skipped. candidate=" << id;
}

// Whether a candidate that does not wait behind the jump offers a packet that a mark places, its own or that of the
// packet that ends its streak.
bool offers_placed_before_jump(const level_round& round, std::span<compound_stream_candidate_status* const> waiting) {
  return std::ranges::any_of(round.candidates, [&](const auto& entry) {
    const compound_stream_candidate_status& status = entry.second;
    if (status.current() == nullptr || std::ranges::find(waiting, &status) != waiting.end()) return false;
    return status.current()->marks.is_classified_by(round.method) || status.queue().streak_end(round.method) != nullptr;
  });
}

// The candidates whose packets lie behind a jump of the clock wait while any other has one from before it. But where
// the others hold only streaks that no mark places yet, as a member has after a loss of its own, the packet that the
// member of the last one sent handed over right after that one, with nothing lost between, goes on at once: the
// stream itself jumped there, and nothing that another member holds lies between the two. A placed packet from before
// the jump is still waited for. Apart from the gathering, as nearly every round has none.
ULVO_RARELY_RUN void gather_behind_jump(gathered_packets& gathered,
                                        std::span<compound_stream_candidate_status* const> waiting,
                                        bool any_before_jump, const level_round& round, const sent_history& sent) {
  const bool placed_before_jump = any_before_jump && offers_placed_before_jump(round, waiting);
  for (compound_stream_candidate_status* status : waiting) {
    if (!any_before_jump || (!placed_before_jump && sent.is_next_of_its_member(*status->current()))) {
      gather_one(gathered, *status, round);
      continue;
    }
    ULVO_LOG_DEBUG(log_module::failover) << gathering
                                         << "packet behind a jump of the clock waits. candidate=" << status->id()
                                         << " pid=" << status->current()->marks << " last sent=" << sent.last_marks();
  }
}

// A hold that every member with packets waiting shares is the source's only where the members that have none got
// nothing new either: when the source comes back, each member has what it sends as much later than the others as it
// has lately been behind them, give or take its path's jitter. Where a member that was receiving until about when the
// held packet could first have come has had nothing since, though its copy of that packet was due by then, the member
// that handed the packet over was held by its own thread, not by the source, and so was all that it handed over with
// it: what it holds is due a latency after it could first have come, by its pace, however the others fare after.
// Returns the hold that the source shares, 0 where it is a member's own.
// Out of line: only a hold of every member with packets waiting asks it.
ULVO_RARELY_RUN std::int64_t hold_of_the_source(const level_round& round) {
  constexpr std::int64_t jitter_ms = 50;
  const auto handed_over_ms = [](const saved_buffer& packet) { return packet.report_time + packet.held_ms; };
  compound_stream_candidate_status* holder = nullptr;
  std::int64_t shared_hold_ms = 0;
  for (auto& [id, status] : round.candidates) {
    const saved_buffer* front = status.queue().front();
    if (front == nullptr) continue;
    std::int64_t held_ms = std::max<std::int64_t>(front->held_ms, 0);
    const std::int64_t own_hold_ms = status.candidate->own_hold_handed_over_ms();
    if (own_hold_ms != 0 && std::abs(handed_over_ms(*front) - own_hold_ms) <= jitter_ms) held_ms = 0;
    if (holder == nullptr || held_ms < shared_hold_ms) {
      holder = &status;
      shared_hold_ms = held_ms;
    }
  }
  if (shared_hold_ms == 0) return 0;
  const saved_buffer& held = *holder->queue().front();
  const std::int64_t at_fastest_ms = handed_over_ms(held) - holder->lateness_of(held);
  const bool another_had_nothing = std::ranges::any_of(round.candidates, [&](const auto& entry) {
    const compound_stream_candidate_status& status = entry.second;
    const std::int64_t last_ms = status.candidate->rates().last_packet_ms();
    const std::int64_t due_ms = at_fastest_ms + status.lateness_ms();
    return status.candidate->is_running() && last_ms >= held.report_time - jitter_ms && last_ms < due_ms - jitter_ms &&
           round.now > due_ms + jitter_ms;
  });
  if (!another_had_nothing) return shared_hold_ms;
  holder->candidate->note_own_hold_handed_over(handed_over_ms(held));
  ULVO_LOG_DEBUG(log_module::failover) << fetching << "hold of " << shared_hold_ms
                                       << " ms is a member's own: another had nothing since it came. candidate="
                                       << holder->id() << " pid=" << held.marks;
  return 0;
}

}  // namespace

ULVO_HOT std::uint64_t fetch_packets_from_candidates(const level_round& round, const sent_history& sent, bool merging) {
  std::uint64_t given_up = 0;
  // Where every member that has packets waiting holds them alike by its pace, it is the source that came late, not the
  // members: what they all hand over is still in time, and is due a latency after it came. By the first packet that
  // each has waiting, which lie about as far along in the stream: the latest packets may already be held less, or
  // more, where the delay of the paths changes. Unless a member with none had nothing meanwhile (hold_of_the_source).
  std::optional<std::int64_t> shared_hold_ms;
  for (const auto& [id, status] : round.candidates) {
    const saved_buffer* front = status.queue().front();
    if (front == nullptr) continue;
    const std::int64_t held_ms = std::max<std::int64_t>(front->held_ms, 0);
    shared_hold_ms = std::min(shared_hold_ms.value_or(held_ms), held_ms);
  }
  if (shared_hold_ms.value_or(0) > 0) [[unlikely]]
    shared_hold_ms = hold_of_the_source(round);
  for (auto& [id, status] : round.candidates) {
    status.shared_hold_ms = shared_hold_ms.value_or(0);
    if (!status.candidate->is_running()) status.queue().drain();
    const bool selected = is_previous_source(status, sent);
    if (merging && round.settings.mode != failover_mode::failover_only) {
      given_up += fetch_for_merging(status, selected, round, sent, shared_hold_ms.value_or(0));
    } else {
      const bool another_is_selected = !selected && !sent.previous_source().empty();
      fetch_without_merging(status, round, selected, another_is_selected, shared_hold_ms.value_or(0));
    }
  }
  return given_up;
}

ULVO_HOT gathered_packets gather_packets_from_candidates(const level_round& round, const sent_history& sent) {
  gathered_packets gathered;
  // In the order of the map, as the rest are.
  boost::container::small_vector<compound_stream_candidate_status*, stream_binary_comparator::slot_count> waiting;
  bool any_before_jump = false;
  for (auto& [id, status] : round.candidates) {
    if (status.current() == nullptr) {
      if (log_is_debug(log_module::failover)) log_without_packet(id);
      continue;
    }
    // A member's packets after one that it handed over again from far back count from that one's PCR, up to its next
    // own, and so seem to lie as far behind what was sent: they are let go of as that copy was, before the candidate's
    // packet is gathered. Gathered, one of them would become the level's last sent, and all that the other members
    // hold after it would seem to lie before a jump back of the clock. The check of the jump is asked here alone, so
    // that it is inlined in this loop.
    bool waits = false;
    while (lies_behind_jump(status, round, sent)) {
      if (!let_go_of_copy_from_far_back(status, round, sent)) {
        waits = true;
        break;
      }
      if (status.current() == nullptr) break;
    }
    if (waits) {
      waiting.push_back(&status);
      continue;
    }
    if (status.current() == nullptr) continue;
    any_before_jump = true;
    gather_one(gathered, status, round);
  }
  if (!waiting.empty()) [[unlikely]]
    gather_behind_jump(gathered, {waiting.data(), waiting.size()}, any_before_jump, round, sent);
  return gathered;
}

namespace {

// Whether the packet that ends the unclassified streak at the front of `status`, in its member's order, lies at or
// after the last one sent and at or before `earliest`, in the run of the last placed one sent: the whole streak then
// lies in front of `earliest`, as the member's own order tells.
bool streak_ends_between(const compound_stream_candidate_status& status, packet_mark earliest, const level_round& round,
                         const sent_history& sent) {
  const packet_mark sent_mark = sent.last_marks()[round.method];
  const packet_mark* end = status.queue().streak_end(round.method);
  return end != nullptr && earliest != unclassified_mark && sent_mark != unclassified_mark &&
         !mark_earlier(round.method, earliest, *end) && !mark_earlier(round.method, *end, sent_mark);
}

}  // namespace

// Whether the packets without marks that went out last came from `previous`, and the earliest classified packet lies
// at or after the packet that ends its streak in its order, in the run of the last placed one sent: the rest of that
// streak lies in front of it, whatever the times say. A member that catches up hands over what its path held faster
// than the stream runs, long after the lateness measured says it had it, so that what lies past the other's streak
// seems overdue before the streak itself is due.
ULVO_RARELY_RUN bool streak_under_way_ends_before(const compound_stream_candidate_status* previous,
                                                  const gathered_packets& gathered, const level_round& round,
                                                  const sent_history& sent) {
  if (!sent.follows_unmarked() || previous == nullptr || previous->current() == nullptr ||
      previous->offers_classified(round.method))
    return false;
  return streak_ends_between(*previous, gathered.earliest_marks[round.method], round, sent);
}

namespace {

// A member's datagrams keep their spacing within its own path's jitter and a pace's doubt, far less than copies over
// several paths spread.
constexpr std::int64_t own_spacing_doubt_ms = 25;

// Where both are overdue, as after the group's thread starved, the times at which they came tell little of the two
// members: the member sent from had `unclassified` after the last one sent, and at most as long after it in the stream
// as it had it after that one, within its own spacing's doubt and all the time it held it; where the marks of
// `classified` place it farther, by the program's clock, `unclassified` lies in front of it. Not by that member's order
// alone, where it had `unclassified` right after the last one sent: where the marks of `classified` place it that
// close after the last one sent, it goes as it is, and they place its member; stitching the two could send copies of
// a member far behind that nothing places yet, which the last check must drop.
bool lies_before_by_clock(const saved_buffer& unclassified, const saved_buffer& classified, const level_round& round,
                          const sent_history& sent) {
  if (!sent.is_later_of_its_member(unclassified)) return false;
  const std::int64_t after_ms = std::max<std::int64_t>(
      unclassified.arrival_at_fastest_ms() + unclassified.held_ms - sent.last_sent_arrival_ms(), 0);
  return sent.is_followed_beyond(classified, round.method, after_ms + own_spacing_doubt_ms);
}

}  // namespace

ULVO_HOT bool may_skip_unclassified(const gathered_packets& gathered, const level_round& round,
                                    const sent_history& sent) {
  if (gathered.earliest.empty() || gathered.unclassified == 0) return false;
  // Nothing lies in front of the datagram that comes right after the last one sent, however late its member
  // handed it over.
  if (sent.is_followed_directly_by(*gathered.earliest.front()->current())) return false;
  const compound_stream_candidate_status* previous = find_status(round.candidates, sent.previous_source());
  if (streak_under_way_ends_before(previous, gathered, round, sent)) return true;
  const auto follows_loss = [](const compound_stream_candidate_status* status) {
    return status->current()->raw_data.flag_a();
  };
  if (std::ranges::all_of(gathered.earliest, follows_loss)) return true;

  if (previous == nullptr || previous->current() == nullptr || previous->offers_classified(round.method)) return false;
  if (previous->age_with_latency(*previous->current(), round.now) < round.settings.latency_ms) return false;

  const compound_stream_candidate_status& next = *gathered.earliest.front();
  if (!round.is_nearly_due(next)) return true;
  // Another member's copy of the very packet that the member sent from offers goes as it is.
  if (std::ranges::equal(next.current()->raw_data.bytes(), previous->current()->raw_data.bytes())) return false;
  if (lies_before_by_clock(*previous->current(), *next.current(), round, sent)) return true;
  // Where its member held it so long that its time places it nowhere, the marks of the packet that ends its streak
  // still do.
  if (streak_ends_between(*previous, gathered.earliest_marks[round.method], round, sent)) return true;
  // A candidate may be ahead without having lost anything: when the clock jumps back, its whole queue passes for sent.
  return gathered.earliest_age_ms < round.settings.latency_ms;
}

}  // namespace ulvo
