// The packets that one attempt at stitching has taken from the candidates, with their fingerprints. What the attempt
// does not use is given up with it.
#pragma once

#include <tsl/robin_map.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "failover/merging/compound_stream_candidate_status.h"
#include "failover/merging/sent_history.h"
#include "failover/packets/datagram_hash.h"
#include "failover/stitching/sequence_alignment.h"

namespace ulvo {

class given_back_order;

class taken_streaks {
 public:
  struct streak {
    compound_stream_candidate_status* owner = nullptr;
    std::vector<saved_buffer_with_hash> packets;  // Empty only once given back.

    std::int64_t span_ms() const { return packets.back().record.report_time - packets.front().record.report_time; }
    sent_history::own_copy own_copy() const {
      return {.member = owner->id(), .copy = owner->latest_copy(), .left = owner->copies_left.get()};
    }
    // What its member had next after it, still at the front of its queue while the streak is taken; null for none.
    const saved_buffer* next_in_member() const { return owner != nullptr ? owner->queue().front() : nullptr; }
  };

  // Takes `length` packets from each usable candidate, and more, up to `max_length`, until the streaks cover the
  // same stretch of the stream. `sent` is what the level sent before; `given_back`, where there is one, what the last
  // stitching gave back to the streaks' owners at a loss that every streak shared.
  taken_streaks(const level_round& round, const sent_history& sent, std::size_t length, std::size_t max_length,
                const given_back_order* given_back = nullptr);

  std::vector<streak>& streaks() { return streaks_; }
  // Their owners' latest packets found to copy one sent.
  std::vector<sent_history::own_copy> own_copies() const {
    std::vector<sent_history::own_copy> copies;
    for (const streak& taken : streaks_) copies.push_back(taken.own_copy());
    return copies;
  }
  // Whether its member's counters, or the spacing of a table's copies, took the packet for one that the member handed
  // over again, out of its place.
  bool handed_over_again(const saved_buffer& record) const;
  // A member whose thread is kept waiting, a little at a time, hands over all it received since its last hand-over at
  // once, and the pace holds none of it: each keeps the time of the clump, though the member may have had it at any
  // time since the clump before. For each packet of each streak that came in a clump: how long that was. Not for one
  // that came alone, as after a loss of its member, nor after a pause longer than a clump, which is a stall of the
  // member's, or a silence: there the pace tells, or nothing does. Nor where the clumps follow one another within
  // `least_apart_ms`, as a path's jitter bunches datagrams. The first clump of a streak counts from its member's
  // hand-over before it, which the streak need not hold, as where it went out already.
  std::vector<std::vector<std::int64_t>> clumped(std::int64_t least_apart_ms) const;
  // The first of the longest. There must be a streak.
  streak& longest();
  // Whether a datagram occurs in all of them.
  bool has_common_ground() const;
  bool is_common(const saved_buffer_with_hash& packet) const;
  // Gives back whole the streaks that share no datagram with any other and that reached the fastest member, all of
  // them, null datagrams aside, before `sent_arrival_ms`, when the rest then have common ground. Null datagrams tell
  // no place, whenever they came: a streak of them alone holds nothing that the others could be aligned by. A member
  // whose thread stalls keeps a few datagrams that went out long since at the front of its queue: nothing of the
  // others' can go between them, and left in, they would keep the others' streaks, which do share, from being aligned,
  // so that the datagrams that one of them alone holds would be sent after those that the other sent in their place.
  void leave_out_stale(std::int64_t sent_arrival_ms);
  // Whether `leave_out_stale` gave a streak back: its member holds nothing past the last sent, and what it hands over
  // next comes after what it holds, as from a member that holds nothing yet. So too where `keep_to_stretch_of` gave
  // back one that holds nothing that those kept lack.
  bool left_out_stale() const { return left_out_stale_; }
  // Where no datagram occurs in all of them, keeps the streak of `source`, the member sent from, whole, and of the
  // others those that share a datagram with it, each up to the last that it shares, when these then have common
  // ground and the rest lie beyond them or hold nothing of their own; gives back the rest. A member whose thread
  // starved goes on with its backlog while another's front lies far ahead of it, and only a third reaches both: kept
  // together, the three have nothing in common, and the backlog went out alone, its losses unfilled, though the third
  // held them within the backlog's own stretch. What lies beyond is weighed again the next time.
  void keep_to_stretch_of(std::string_view source);
  // Where the streak goes up to: the first of its losses from `from` on at which `cuts` holds for the datagrams that
  // its member had before and next, null datagrams left aside (none before where it had none); otherwise its length.
  // Each loss is weighed, `cuts` told whether it is the first: that another streak holds nothing for the first tells
  // nothing of what it holds for a later one.
  template <typename Cut>
  std::size_t up_to_first_loss(const streak& taken, std::size_t from, Cut cuts) const {
    bool first_loss = true;
    for (std::size_t at = from; at < taken.packets.size(); ++at) {
      if (!taken.packets[at].record.raw_data.flag_a()) continue;
      const auto next = std::find_if(taken.packets.begin() + static_cast<std::ptrdiff_t>(at), taken.packets.end(),
                                     [](const saved_buffer_with_hash& packet) { return !is_null(packet); });
      if (next == taken.packets.end()) break;
      const auto before =
          std::find_if(std::make_reverse_iterator(taken.packets.begin() + static_cast<std::ptrdiff_t>(at)),
                       taken.packets.rend(), [](const saved_buffer_with_hash& packet) { return !is_null(packet); });
      if (cuts(before != taken.packets.rend() ? &before->record : nullptr, next->record, first_loss)) return at;
      first_loss = false;
    }
    return taken.packets.size();
  }
  // Whether a member takes part in the round but holds nothing yet, so that no streak is its.
  bool one_holds_nothing_yet() const {
    return std::ranges::any_of(round_.candidates, [](const auto& entry) {
      return entry.second.role != candidate_role::set_aside && entry.second.current() == nullptr;
    });
  }
  // Whether a packet of the streak is due to be sent.
  bool is_due(const streak& taken, const saved_buffer& packet) const {
    return taken.owner->age_with_latency(packet, round_.now) >= round_.settings.latency_ms;
  }
  // Returns what the streak holds beyond its first `length` packets to the front of its owner's queue.
  void give_back(streak& taken, std::size_t length);
  // What is left of the streaks once the merged order has taken what goes out and the rest was given back leaves the
  // queues: each member remembers those of its packets of filler data among it (see left_copies.h).
  void note_copies_left();
  // Gives each packet that the level's method left unclassified the marks of the classified packet after it in its
  // streak, as the one that it precedes: a streak is a run of its member's order.
  void note_streak_ends();
  // An unclassified packet came no later than the classified one that ends its run in the member's order: where the
  // member held them both, the pace of that one tells when it had this one too.
  void hold_to_streak_ends();

  // Which packets are copies of one datagram, by the fingerprints that the alignment sees, one sequence per streak:
  // the same bytes may come round again at another place of the stream, as filler data does, and then carry a
  // fingerprint of their own there. A mark passes only between copies.
  void key_marks_by(const std::vector<sequence_alignment::sequence>& fingerprints);
  // Gives packets of the streaks, merged, marks that grow: a copy that had lost count gets the mark of one that had
  // not, and one that its member's count put out of its place gets the mark that the copies of other streaks agree on
  // (see copy_marks::chosen). `fingerprints` are the merged packets', as given to `key_marks_by`.
  void assign_marks(std::span<saved_buffer_with_hash> merged, std::span<const std::uint64_t> fingerprints);

 private:
  struct sightings {
    std::size_t count = 0;
  };

  // A member's front may stand too far ahead of what the others' streaks reach: whether it does waits for them.
  enum class usability { usable, left_out, ahead };

  static bool is_null(const saved_buffer_with_hash& packet) { return packet.hash == null_datagram_hash(); }
  usability is_usable(const compound_stream_candidate_status& status) const;
  void take(compound_stream_candidate_status& status, std::size_t length);
  // Of the members whose front is not yet nearly due, takes those whose front the others' streaks reach.
  void take_those_within_reach(std::span<compound_stream_candidate_status* const> ahead, std::size_t length);
  // Notes a packet taken in the sightings and null datagrams' marks.
  void count(const saved_buffer_with_hash& packet);
  void append(streak& target, saved_buffer_list records);
  // These return how many packets they added. The first takes classified ones only.
  std::size_t extend(streak& target, std::size_t wanted_length);
  std::size_t extend_past_losses(streak& target, std::size_t length);
  void even_spans();
  void search_common_ground();
  void even_ends();
  bool ends_beyond_another(const streak& taken) const;
  bool shares_with_another(const streak& taken) const;
  // Counts the packets of the streaks anew.
  void recount();

  const level_round& round_;
  const sent_history& sent_;
  const given_back_order* given_back_;
  const std::size_t max_length_;
  std::vector<streak> streaks_;
  tsl::robin_map<std::uint64_t, sightings> seen_;  // By fingerprint; without the null datagram.
  std::vector<packet_mark> null_marks_;
  bool left_out_stale_ = false;
  // The marks that the copies of one datagram carry, by the alignment's fingerprint.
  struct copy_marks {
    static constexpr std::size_t kept = 4;
    static constexpr std::size_t streaks_told_apart = 64;  // Past these, one is taken to hold the datagram twice.
    packet_mark latest = unclassified_mark;
    std::array<packet_mark, kept> marks{};
    std::array<std::uint8_t, kept> copies{};
    std::size_t distinct = 0;
    std::uint64_t streaks = 0;  // A bit for each streak that holds a copy.
    bool repeated = false;
    bool unplaced = false;  // A streak holds a copy with no mark.

    void add(classification_method method, packet_mark mark, std::size_t streak);
    // `bytes` is the datagram's size.
    packet_mark chosen(classification_method method, std::size_t bytes) const;
    // Of the marks that the most copies carry, the earlier where they lie within `bytes`; else the latest.
    packet_mark one_place_apart(std::size_t bytes, std::uint8_t most_copies) const;
  };
  tsl::robin_map<std::uint64_t, copy_marks> marks_of_copies_;
};

// How many of the streak's first packets are behind what the level sent, as its member's own copies of what went out
// tell too (see sent_history::count_already_sent).
inline std::size_t count_sent(const taken_streaks::streak& streak, const sent_history& sent) {
  const sent_history::own_copy own = streak.own_copy();
  return sent.count_already_sent(streak.packets, {&own, 1});
}

// How much of each streak `keep_to_stretch_of` keeps, the sender's being `own`: all of it, up to the last datagram
// shared with it, or nothing. Nothing where all or none of the others share with it, where those kept then have no
// datagram in common, or where one left out does not lie wholly beyond them, as a streak kept tells by holding its
// first datagram past what it keeps: one that shares no datagram with the sender's may yet hold what the sender lost.
// Unless those kept hold, within what they keep, a copy of each datagram of it, none of them filler data: it then
// holds nothing that they lack, as a stalled member's front that the sender lost and another had.
std::optional<std::vector<std::size_t>> lengths_within_stretch_of(std::span<const taken_streaks::streak> streaks,
                                                                  std::size_t own);

}  // namespace ulvo
