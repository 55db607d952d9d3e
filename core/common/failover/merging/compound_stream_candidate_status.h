// What a level knows about each of its candidates, and what the steps of one round of a pass share.
// All of it is used under the level's lock.
#pragma once

#include <algorithm>
#include <boost/container/flat_map.hpp>
#include <cassert>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "failover/candidate/compound_stream_candidate.h"
#include "failover/merging/failover_settings.h"
#include "failover/merging/left_copies.h"
#include "failover/merging/sent_history.h"
#include "failover/packets/datagrams.h"

namespace ulvo {

enum class candidate_role { preferred = 0, standby = 1, set_aside = 2 };

inline std::ostream& operator<<(std::ostream& out, candidate_role role) { return out << static_cast<int>(role); }

inline constexpr std::int64_t unknown_latency = -1;

class compound_stream_candidate_status {
 public:
  explicit compound_stream_candidate_status(std::shared_ptr<compound_stream_candidate> member)
      : candidate(std::move(member)) {}

  const std::string& id() const { return candidate->get_id(); }
  candidate_queue& queue() const { return candidate->queue(); }
  bool is_connected() const { return candidate->is_connected(); }

  // The packet under consideration, or null. While it stays queued it is read where it lies in the queue, which
  // nothing but the level's own steps changes: a step that takes packets from the queues keeps it apart first.
  const saved_buffer* current() const {
    assert(owned_ || front_ == nullptr || queue().changes() == changes_seen_);
    return owned_ ? &*owned_ : front_;
  }
  bool offers_classified(classification_method method) const {
    const saved_buffer* packet = current();
    return packet != nullptr && packet->marks.is_classified_by(method);
  }
  bool offers_black_box() const {
    const saved_buffer* packet = current();
    return packet != nullptr && packet->marks.is_black_box();
  }

  // The front of the queue becomes the current packet, and stays queued until it is sent.
  void consider_front() { consider(queue().front()); }
  // The same, with the front as the caller has just read it: only this thread takes packets out of the queue, so a
  // front once read stays the front, though the member's thread may fill a queue that was empty meanwhile.
  void consider(const saved_buffer* front) {
    assert(front == nullptr || front == queue().front());
    owned_.reset();
    front_ = front;
    queued_ = true;
    changes_seen_ = queue().changes();
  }
  // The same, but it leaves the queue now, and is lost unless it is sent in this round.
  void consider_and_remove_front() {
    owned_ = queue().get_next_buffer();
    front_ = nullptr;
    queued_ = false;
  }
  // A copy of the current packet stands in for it, so that the queue may change.
  void keep_current_apart() {
    if (front_ == nullptr || owned_) return;
    owned_.emplace(*front_);
    front_ = nullptr;
  }
  saved_buffer take_current() {
    if (owned_) return take_kept_apart();
    front_ = nullptr;
    return queue().take_top_buffer_from_queue();
  }
  // The same, at the end of `list`, moved there once.
  saved_buffer& take_current_into(saved_buffer_list& list) {
    if (owned_) return list.emplace_back(take_kept_apart());
    front_ = nullptr;
    return queue().take_top_buffer_into(list);
  }

  std::int64_t lateness_ms() const { return std::max<std::int64_t>(latency_ms, 0); }
  // How much later than the fastest candidate this one had the packet.
  std::int64_t lateness_of(const saved_buffer& packet) const {
    if (!catching_up.may_have_caught_up) [[likely]]
      return lateness_ms();
    return catching_up.of(packet, lateness_ms());
  }
  // Null where its lateness is that measured for every packet.
  const member_lateness* caught_up() const { return catching_up.may_have_caught_up ? &catching_up : nullptr; }
  // When a packet of this candidate reached the fastest one.
  std::int64_t arrival_at_fastest_ms(const saved_buffer& packet) const {
    return packet.report_time - lateness_of(packet);
  }

  // How long ago a packet of this candidate came, by its pace, leaving out the part of its hold that every candidate
  // shares: where the source itself falls behind, each member's pace holds its packets alike, which makes none of
  // them late, and the level still waits a latency for the copies of the slower ones.
  std::int64_t age_ms(const saved_buffer& packet, std::int64_t now) const {
    return packet.age_ms(now) - std::clamp<std::int64_t>(packet.held_ms, 0, shared_hold_ms);
  }
  // How long ago a packet of this candidate reached the fastest one.
  std::int64_t age_with_latency(const saved_buffer& packet, std::int64_t now) const {
    return age_ms(packet, now) + lateness_of(packet);
  }

  std::shared_ptr<compound_stream_candidate> candidate;
  candidate_role role = candidate_role::standby;
  std::int64_t latency_ms = unknown_latency;  // Behind the fastest candidate.
  std::int64_t clean_run_start_ms = 0;        // Since then it has had every packet.
  std::int64_t last_unclassified_ms = 0;
  std::uint64_t packets_sent = 0;
  std::uint64_t last_overflow_count = 0;
  std::optional<std::size_t> comparator_slot;     // Kept by its candidate_set.
  std::uint64_t classification_changes_seen = 0;  // Kept by its candidate_set.
  // What the comparator's offsets told of its latency when its candidate_set last read them.
  std::optional<std::int64_t> latency_by_offsets;
  // How its lateness moves with its candidate's stream lead since its latency was last taken from them.
  member_lateness catching_up;
  // Whether it supplied the last packet, as of the level's count of changes of the source that did.
  std::pair<std::uint64_t, bool> previous_source_seen{};
  // What the pace of every candidate with packets waiting holds the first of them by, as of the latest round.
  std::int64_t shared_hold_ms = 0;
  // What the queue's front and what was sent without a place were when the queue was last searched for copies of
  // that, and how far the search looked from that front: it is repeated only when one of them has changed, or the
  // queue has grown within its reach.
  struct copies_search {
    std::uint64_t front_order = 0;
    std::uint64_t generation = 0;
    std::size_t looked_at = 0;
    bool reach_ended = false;
  };
  copies_search copies_searched_at;
  // The latest of its packets that that search found to copy one sent, or that went out itself.
  sent_history::member_copy last_copy;
  // Its own copy of a packet sent that its marks let go of, as that packet was the last one sent. Its queue keeps its
  // datagram (candidate_queue::kept_copy_of_sent): marks that a member counted on past a loss of its own may match
  // those of a datagram further on.
  sent_history::member_copy marked_copy;
  // The later of the two, which filler data of its own that comes after it in a run without a loss comes round from.
  sent_history::member_copy latest_copy() const { return marked_copy.sent > last_copy.sent ? marked_copy : last_copy; }
  // Made when stitching first takes such a copy from its queue: most streams have no filler data.
  std::unique_ptr<left_copies> copies_left;

 private:
  // Most packets sent are taken from where they lie in the queue.
  [[gnu::noinline]] saved_buffer take_kept_apart() {
    if (queued_) queue().pop_top_buffer_from_queue();
    return *std::exchange(owned_, std::nullopt);
  }

  const saved_buffer* front_ = nullptr;  // Where the current packet lies in the queue, unless it is owned_.
  std::optional<saved_buffer> owned_;
  bool queued_ = false;  // It leaves the queue when it is taken.
  std::uint64_t changes_seen_ = 0;
};

// By component id. A level has a few candidates, which each round visits several times over: in one block they are
// quick to go through. Adding or removing one moves the others.
using candidate_map = boost::container::flat_map<std::string, compound_stream_candidate_status, std::less<>>;

// Before a step of a round that takes packets from the candidates' queues.
inline void keep_current_packets_apart(candidate_map& candidates) {
  for (auto& [id, status] : candidates) status.keep_current_apart();
}

inline compound_stream_candidate_status* find_status(candidate_map& candidates, std::string_view id) {
  const auto found = candidates.find(id);
  return found != candidates.end() ? &found->second : nullptr;
}

struct level_round {
  const failover_settings& settings;
  candidate_map& candidates;
  classification_method method = classification_method::none;
  std::int64_t now = 0;
  std::int64_t effective_bitrate = 0;
  // Whether that comes from a measurement over a whole second of output: before that, it may be a part of the stream's.
  bool bitrate_measured_whole = true;
  // What the datagrams put out have held on average: fewer than seven packets each where the sender cuts them so.
  std::int64_t mean_datagram_bytes = datagram_bytes;
  // Where what the candidates let go of as sent is noted for the group's last check; none where null.
  released_datagrams* released = nullptr;

  // How many of those datagrams pass in that time at the effective bitrate.
  std::int64_t datagrams_passing_in(std::int64_t duration_ms) const {
    return effective_bitrate * duration_ms / (mean_datagram_bytes * 8 * ms_per_second);
  }

  // A packet due within this is as good as due.
  static constexpr std::int64_t nearly_due_margin_ms = 100;

  // False for a candidate that has come back from an outage, and offers a packet from well ahead in the stream.
  bool is_nearly_due(const compound_stream_candidate_status& status) const {
    return status.age_with_latency(*status.current(), now) + nearly_due_margin_ms >= settings.latency_ms;
  }
};

}  // namespace ulvo
