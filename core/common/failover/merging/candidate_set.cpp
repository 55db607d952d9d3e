/*
 * Keeps the candidates of a stream by id and turns the offsets that one shared comparator measures
 * per slot into each candidate's latency behind the fastest. A slot belongs to an id, not to a
 * candidate's status, so assign_slot and add may come in either order. update_latencies does the
 * cheap checks on each call and goes on to take_offsets only where something differs from what was
 * last taken. Adding or removing a candidate voids both the offsets read and the classification
 * seen.
 */
#include "failover/merging/candidate_set.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "foundation/code_layout.h"
#include "foundation/log/log.h"

namespace ulvo {
namespace {

constexpr std::int64_t min_comparator_window_ms = 2000;

// Offsets of 120, none and 80 become 40, none and 0: an empty slot neither counts towards the
// minimum nor gets a value. With every slot empty nothing is changed.
void count_from_fastest(stream_binary_comparator::slot_offsets& offsets) {
  std::int64_t fastest = std::numeric_limits<std::int64_t>::max();
  for (const auto& offset : offsets) fastest = std::min(fastest, offset.value_or(fastest));
  for (std::size_t slot = 0; slot < offsets.size(); ++slot) {
    if (!offsets[slot]) continue;
    *offsets[slot] -= fastest;
    ULVO_LOG_DEBUG(log_module::failover) << "compound_stream::gather_packets_from_candidates - normalized latency="
                                         << *offsets[slot] << "(minimal latency=" << fastest << " component=" << slot;
  }
}

}  // namespace

candidate_set::candidate_set(std::int64_t latency_ms)
    : comparator_(std::make_shared<stream_binary_comparator>(std::max(latency_ms, min_comparator_window_ms))) {}

// A candidate added under an id already there replaces the whole status, so its latency and counts
// start anew, but it keeps the slot that the id owns.
void candidate_set::add(std::shared_ptr<compound_stream_candidate> candidate) {
  const std::string id = candidate->get_id();
  candidates_.insert_or_assign(id, compound_stream_candidate_status(std::move(candidate)))
      .first->second.comparator_slot = find_slot(id);
  offsets_read_at_.reset();
  classification_seen_ = false;
}

// The history is flushed while the slot still has its owner, so that the next id to get the slot
// is not compared by this one's data.
bool candidate_set::remove(const std::string& id) {
  if (const std::optional<std::size_t> slot = candidates_.contains(id) ? find_slot(id) : std::nullopt) {
    comparator_->flush_history(*slot);
    slot_owners_[*slot].reset();
  }
  offsets_read_at_.reset();
  classification_seen_ = false;
  return candidates_.erase(id) > 0;
}

std::optional<std::size_t> candidate_set::assign_slot(const std::string& id) {
  if (const std::optional<std::size_t> own = find_slot(id)) return own;
  for (std::size_t slot = 0; slot < slot_owners_.size(); ++slot) {
    if (slot_owners_[slot]) continue;
    slot_owners_[slot] = id;
    // An id without a candidate yet still gets its slot; add then finds it by the id.
    if (compound_stream_candidate_status* status = find_status(candidates_, id)) status->comparator_slot = slot;
    offsets_read_at_.reset();
    return slot;
  }
  return std::nullopt;
}

std::optional<std::size_t> candidate_set::find_slot(std::string_view id) const {
  for (std::size_t slot = 0; slot < slot_owners_.size(); ++slot) {
    if (slot_owners_[slot] == id) return slot;
  }
  return std::nullopt;
}

ULVO_HOT bool candidate_set::any_candidate_connected() const {
  return std::ranges::any_of(candidates_, [](const auto& entry) { return entry.second.is_connected(); });
}

ULVO_HOT bool candidate_set::take_new_overflows() {
  bool grown = false;
  for (auto& [id, status] : candidates_) {
    const std::uint64_t count = status.candidate->overflow_count();
    // No early exit on the first growth: each count has to be stored, or the next call would
    // report the same overflow again. A count that fell is stored too, without being reported.
    if (count > std::exchange(status.last_overflow_count, count)) grown = true;
  }
  return grown;
}

void candidate_set::see_classification() {
  for (auto& [id, status] : candidates_)
    status.classification_changes_seen = status.candidate->classification_changes();
  classification_seen_ = true;
}

ULVO_HOT bool candidate_set::classification_as_seen() const {
  // The flag is needed beside the counts, as a removed candidate leaves no count behind that could
  // differ.
  return classification_seen_ && std::ranges::all_of(candidates_, [](const auto& entry) {
           return entry.second.classification_changes_seen == entry.second.candidate->classification_changes();
         });
}

ULVO_HOT void candidate_set::update_latencies() {
  // The offsets change when the comparator renews its verdict, every few seconds. Until then, taking them over again
  // changes nothing, unless a latency has been set otherwise since.
  bool all_as_read = true;
  for (auto& [id, status] : candidates_) {
    member_lateness& lateness = status.catching_up;
    lateness.may_have_caught_up =
        status.candidate->highest_stream_lead_ms() - lateness.lead_then_ms > member_lateness::caught_up_beyond_ms ||
        lateness.caught_up_since;
    all_as_read = all_as_read && (!status.latency_by_offsets || status.latency_ms == *status.latency_by_offsets);
  }
  if (!comparator_->identical()) return;
  const std::uint64_t changes = comparator_->offsets_changes();
  // After reset_statistics turns a latency of 40 into 0, it differs from its offset of 40, so the
  // offsets are taken again though the comparator's count stands still.
  if (offsets_read_at_ == changes && all_as_read) return;
  take_offsets(changes);
}

ULVO_RARELY_RUN void candidate_set::take_offsets(std::uint64_t changes) {
  stream_binary_comparator::slot_offsets offsets = comparator_->get_offsets();
  count_from_fastest(offsets);
  offsets_read_at_ = changes;
  for (auto& [id, status] : candidates_)
    status.latency_by_offsets = status.comparator_slot ? offsets[*status.comparator_slot] : std::nullopt;
  // One connected candidate without an offset holds back the new latencies of all. Their
  // latency_by_offsets are renewed by then, so update_latencies comes back here as long as a
  // latency differs from its own.
  for (const auto& [id, status] : candidates_) {
    if (status.candidate->get_connection_state() == connection_state::connected && !status.latency_by_offsets) {
      ULVO_LOG_DEBUG(log_module::failover)
          << "compound_stream::gather_packets_from_candidates - latency not found for live candidate " << id
          << " Disregarding sample.";
      return;
    }
  }
  for (auto& [id, status] : candidates_) {
    if (!status.latency_by_offsets) continue;
    const std::int64_t lead_ms = status.candidate->stream_lead_ms();
    member_lateness& lateness = status.catching_up;
    const bool measured_before = status.latency_ms != unknown_latency;
    // Compared before latency_ms and lead_then_ms are overwritten below, since the measure kept is
    // the one from before the lead grew.
    if (measured_before && lead_ms - lateness.lead_then_ms > member_lateness::caught_up_beyond_ms) {
      lateness.caught_up_since = member_lateness::measure{.lateness_ms = std::max<std::int64_t>(status.latency_ms, 0),
                                                          .lead_ms = lateness.lead_then_ms};
    } else {
      lateness.caught_up_since.reset();
    }
    status.latency_ms = *status.latency_by_offsets;
    lateness.lead_then_ms = lead_ms;
    lateness.may_have_caught_up =
        status.candidate->highest_stream_lead_ms() - lead_ms > member_lateness::caught_up_beyond_ms ||
        lateness.caught_up_since;
  }
}

std::uint64_t candidate_set::overflows() const {
  std::uint64_t sum = 0;
  for (const auto& [id, status] : candidates_) sum += status.candidate->overflow_count();
  return sum;
}

void candidate_set::get_statistics(candidate_statistics_map& out) const {
  for (const auto& [id, status] : candidates_) {
    // An entry that `out` already holds for the id stays as it is.
    out.try_emplace(id, candidate_statistics{.role = status.role,
                                             .clean_run_start_ms = status.clean_run_start_ms,
                                             .latency_ms = status.role == candidate_role::set_aside ? unknown_latency
                                                                                                    : status.latency_ms,
                                             .connected = status.is_connected()});
  }
}

void candidate_set::reset_statistics() {
  for (auto& [id, status] : candidates_) {
    status.packets_sent = 0;
    // A latency of 40 goes to 0 at the first reset and to unknown at a second, if no offsets are
    // taken between.
    status.latency_ms = status.latency_ms <= 0 ? unknown_latency : 0;
    status.candidate->flush();
  }
}

}  // namespace ulvo
