#include "failover/group/datagram_sightings.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace ulvo {

datagram_sightings::slot& datagram_sightings::table::locate(std::uint64_t fingerprint) {
  for (std::size_t index = home(fingerprint);; index = (index + 1) & mask_) {
    slot& at = slots_[index];
    if (at.seen.latest == 0 || at.fingerprint == fingerprint) return at;
  }
}

datagram_sightings::slot* datagram_sightings::table::find(std::uint64_t fingerprint) {
  if (held_ == 0) return nullptr;
  slot& at = locate(fingerprint);
  return at.seen.latest != 0 ? &at : nullptr;
}

void datagram_sightings::table::grow() {
  const int bits = slots_.empty() ? first_bits : 64 - shift_ + 1;
  std::vector<slot> former = std::exchange(slots_, std::vector<slot>(std::size_t{1} << bits));
  mask_ = slots_.size() - 1;
  shift_ = 64 - bits;
  for (const slot& each : former) {
    if (each.seen.latest != 0) locate(each.fingerprint) = each;
  }
}

void datagram_sightings::table::note_time(std::int64_t time_ms) { newest_ms_ = std::max(newest_ms_, time_ms); }

void datagram_sightings::table::empty() {
  std::ranges::fill(slots_, slot{});
  held_ = 0;
  newest_ms_ = std::numeric_limits<std::int64_t>::min();
}

const sighting& datagram_sightings::add(std::uint64_t fingerprint, std::uint64_t position, std::uint64_t rank,
                                        std::int64_t time_ms) {
  newer_.reserve_one();
  slot& at = newer_.locate(fingerprint);
  const slot* before = &at;
  if (at.seen.latest == 0) {
    before = older_.find(fingerprint);
    at.fingerprint = fingerprint;
    newer_.count_added();
  }
  std::uint64_t previous = 0;
  std::int64_t previous_ms = 0;
  if (before != nullptr && !forgotten(*before)) {
    previous = before->seen.latest;
    previous_ms = before->seen.latest_ms;
  }
  at.seen = {.latest = position, .previous = previous, .latest_rank = rank, .latest_ms = time_ms};
  at.previous_ms = previous_ms;
  newer_.note_time(time_ms);
  return at.seen;
}

const sighting* datagram_sightings::find(std::uint64_t fingerprint) {
  slot* at = newer_.find(fingerprint);
  if (at == nullptr) at = older_.find(fingerprint);
  if (at == nullptr || forgotten(*at)) return nullptr;
  if (at->previous_ms < forget_before_ms_) at->seen.previous = 0;
  return &at->seen;
}

void datagram_sightings::expire(std::int64_t before_ms) {
  forget_before_ms_ = std::max(forget_before_ms_, before_ms);
  if (older_.holds_any() && older_.newest_ms() < forget_before_ms_) older_.empty();
  if (!older_.holds_any() && newer_.holds_any()) std::swap(newer_, older_);
}

}  // namespace ulvo
