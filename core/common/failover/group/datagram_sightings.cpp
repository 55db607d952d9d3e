#include "failover/group/datagram_sightings.h"

namespace ulvo {

const sighting& datagram_sightings::add(std::uint64_t fingerprint, std::uint64_t position, std::uint64_t rank,
                                        std::int64_t time_ms) {
  seen_.push_back({.fingerprint = fingerprint, .position = position, .time_ms = time_ms});
  auto [entry, added] = by_fingerprint_.try_emplace(fingerprint);
  sighting& sighted = entry.value();
  if (!added) sighted.previous = sighted.latest;
  sighted.latest = position;
  sighted.latest_rank = rank;
  sighted.latest_ms = time_ms;
  return sighted;
}

const sighting* datagram_sightings::find(std::uint64_t fingerprint) const {
  const auto found = by_fingerprint_.find(fingerprint);
  return found != by_fingerprint_.end() ? &found->second : nullptr;
}

void datagram_sightings::expire(std::int64_t before_ms) {
  while (!seen_.empty() && seen_.front().time_ms < before_ms) {
    const seen oldest = seen_.front();
    seen_.pop_front();
    const auto found = by_fingerprint_.find(oldest.fingerprint);
    if (found == by_fingerprint_.end()) continue;
    if (found->second.latest == oldest.position) {
      by_fingerprint_.erase(found);
    } else if (found->second.previous == oldest.position) {
      found.value().previous = 0;
    }
  }
}

void datagram_sightings::clear() {
  seen_.clear();
  by_fingerprint_.clear();
}

}  // namespace ulvo
