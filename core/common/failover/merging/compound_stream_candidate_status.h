// What a level knows about each of its candidates, and what the steps of one round of a pass share.
// All of it is used under the level's lock.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "failover/candidate/compound_stream_candidate.h"
#include "failover/merging/failover_settings.h"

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

  // The packet under consideration, or null.
  const saved_buffer* current() const { return current_ ? &*current_ : nullptr; }
  bool offers_classified(classification_method method) const {
    return current_ && current_->marks.is_classified_by(method);
  }
  bool offers_black_box() const { return current_ && current_->marks.is_black_box(); }

  // The front of the queue becomes the current packet, and stays queued until it is sent.
  void consider_front() {
    const saved_buffer* front = queue().front();
    current_ = front != nullptr ? std::optional(*front) : std::nullopt;
    current_is_queued_ = true;
  }
  // The same, but it leaves the queue now, and is lost unless it is sent in this round.
  void consider_and_remove_front() {
    current_ = queue().get_next_buffer();
    current_is_queued_ = false;
  }
  saved_buffer take_current() {
    if (current_is_queued_) queue().pop_top_buffer_from_queue();
    return *std::exchange(current_, std::nullopt);
  }

  std::int64_t lateness_ms() const { return std::max<std::int64_t>(latency_ms, 0); }
  // When a packet of this candidate reached the fastest one.
  std::int64_t arrival_at_fastest_ms(const saved_buffer& packet) const { return packet.report_time - lateness_ms(); }

  // How long ago a packet of this candidate came, by its pace, leaving out the part of its hold that every candidate
  // shares: where the source itself falls behind, each member's pace holds its packets alike, which makes none of
  // them late, and the level still waits a latency for the copies of the slower ones.
  std::int64_t age_ms(const saved_buffer& packet, std::int64_t now) const {
    return packet.age_ms(now) - std::clamp<std::int64_t>(packet.held_ms, 0, shared_hold_ms);
  }
  // How long ago a packet of this candidate reached the fastest one.
  std::int64_t age_with_latency(const saved_buffer& packet, std::int64_t now) const {
    return age_ms(packet, now) + std::max<std::int64_t>(latency_ms, 0);
  }

  std::shared_ptr<compound_stream_candidate> candidate;
  candidate_role role = candidate_role::standby;
  std::int64_t latency_ms = unknown_latency;  // Behind the fastest candidate.
  std::int64_t clean_run_start_ms = 0;        // Since then it has had every packet.
  std::int64_t last_unclassified_ms = 0;
  std::uint64_t packets_sent = 0;
  std::uint64_t last_overflow_count = 0;
  // What the pace of every candidate with packets waiting holds the first of them by, as of the latest round.
  std::int64_t shared_hold_ms = 0;
  // What the queue's front, its length and what was sent without a place were when the queue was last searched for
  // copies of that: the search is repeated only when one of them has changed.
  std::tuple<std::uint64_t, std::size_t, std::uint64_t> copies_searched_at{};

 private:
  std::optional<saved_buffer> current_;
  bool current_is_queued_ = false;
};

// By component id.
using candidate_map = std::map<std::string, compound_stream_candidate_status, std::less<>>;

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

  // False for a candidate that has come back from an outage, and offers a packet from well ahead in the stream.
  bool is_nearly_due(const compound_stream_candidate_status& status) const {
    constexpr std::int64_t margin_ms = 100;
    return status.age_with_latency(*status.current(), now) + margin_ms >= settings.latency_ms;
  }
};

}  // namespace ulvo
