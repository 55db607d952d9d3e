// The candidates of a level, with the comparator that they feed and their slots in it. Used under the level's lock.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "failover/candidate/stream_binary_comparator.h"
#include "failover/merging/compound_stream_candidate_status.h"

namespace ulvo {

struct candidate_statistics {
  candidate_role role = candidate_role::standby;
  std::int64_t clean_run_start_ms = 0;
  std::int64_t latency_ms = unknown_latency;
  std::uint64_t packets = 0;  // Those that reached the group's output; the group fills this in.
  bool connected = false;
};

// By component id.
using candidate_statistics_map = std::map<std::string, candidate_statistics>;

class candidate_set {
 public:
  explicit candidate_set(std::int64_t latency_ms);

  candidate_map& all() { return candidates_; }
  const candidate_map& all() const { return candidates_; }
  const std::shared_ptr<stream_binary_comparator>& comparator() const { return comparator_; }

  // Replaces a candidate of the same id.
  void add(std::shared_ptr<compound_stream_candidate> candidate);
  bool remove(const std::string& id);
  std::optional<std::size_t> assign_slot(const std::string& id);

  bool any_candidate_connected() const;
  // Whether a queue has overflowed since the last call.
  bool take_new_overflows();
  // Notes each candidate's count of changes of its classification, before it is read.
  void see_classification();
  // Whether no candidate came or went, and none's classification changed, since see_classification.
  bool classification_as_seen() const;
  // Takes over the comparator's offsets, counted from the fastest candidate.
  void update_latencies();

  std::uint64_t overflows() const;
  void get_statistics(candidate_statistics_map& out) const;
  void reset_statistics();

 private:
  std::optional<std::size_t> find_slot(std::string_view id) const;
  // The rest of update_latencies, once the comparator's verdict has changed: apart, as it runs every few seconds.
  void take_offsets(std::uint64_t changes);

  const std::shared_ptr<stream_binary_comparator> comparator_;
  candidate_map candidates_;
  std::array<std::optional<std::string>, stream_binary_comparator::slot_count> slot_owners_;
  // The comparator's count of changes when the candidates' latency_by_offsets were read; none since the candidates
  // or their slots changed.
  std::optional<std::uint64_t> offsets_read_at_;
  bool classification_seen_ = false;
};

}  // namespace ulvo
