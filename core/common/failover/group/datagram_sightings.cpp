#include "failover/group/datagram_sightings.h"

#include <algorithm>
#include <utility>

namespace ulvo {

std::size_t datagram_sightings::table::locate(std::uint64_t fingerprint) const {
  for (std::size_t index = home(fingerprint);; index = (index + 1) & mask_) {
    const slot& at = slots_[index];
    if (!at.held || at.fingerprint == fingerprint) return index;
  }
}

datagram_sightings::cell* datagram_sightings::table::find(std::uint64_t fingerprint, std::size_t places) {
  if (held_ == 0) return nullptr;
  const std::size_t index = locate(fingerprint);
  return slots_[index].held ? cells_at(index, places) : nullptr;
}

void datagram_sightings::table::take(std::size_t index, std::uint64_t fingerprint) {
  slots_[index] = {.fingerprint = fingerprint, .held = true};
  ++held_;
}

void datagram_sightings::table::grow(std::size_t places) {
  const int bits = slots_.empty() ? first_bits : 64 - shift_ + 1;
  std::vector<slot> former_slots = std::exchange(slots_, std::vector<slot>(std::size_t{1} << bits));
  std::vector<cell> former_cells = std::exchange(cells_, std::vector<cell>(slots_.size() * places));
  mask_ = slots_.size() - 1;
  shift_ = 64 - bits;
  for (std::size_t index = 0; index < former_slots.size(); ++index) {
    if (!former_slots[index].held) continue;
    const std::size_t to = locate(former_slots[index].fingerprint);
    slots_[to] = former_slots[index];
    std::copy_n(former_cells.begin() + static_cast<std::ptrdiff_t>(index * places), places, cells_at(to, places));
  }
}

void datagram_sightings::table::restride(std::size_t from_places, std::size_t to_places) {
  std::vector<cell> former = std::exchange(cells_, std::vector<cell>(slots_.size() * to_places));
  for (std::size_t index = 0; index < slots_.size(); ++index) {
    std::copy_n(former.begin() + static_cast<std::ptrdiff_t>(index * from_places), std::min(from_places, to_places),
                cells_at(index, to_places));
  }
}

void datagram_sightings::table::forget_place(std::size_t place, std::size_t places) {
  for (std::size_t index = 0; index < slots_.size(); ++index) cells_at(index, places)[place] = cell{};
}

void datagram_sightings::table::empty() {
  std::ranges::fill(slots_, slot{});
  held_ = 0;
  newest_ms_ = std::numeric_limits<std::int64_t>::min();
}

std::size_t datagram_sightings::add_place() {
  newer_.restride(places_, places_ + 1);
  older_.restride(places_, places_ + 1);
  return places_++;
}

void datagram_sightings::forget_place(std::size_t place) {
  newer_.forget_place(place, places_);
  older_.forget_place(place, places_);
}

// A fingerprint new to the newer table takes along what the older one holds of it, which it then hides.
datagram_sightings::sightings_of datagram_sightings::open(std::uint64_t fingerprint) {
  newer_.reserve_one(places_);
  const std::size_t index = newer_.locate(fingerprint);
  cell* cells = newer_.cells_at(index, places_);
  if (!newer_.holds(index)) {
    newer_.take(index, fingerprint);
    const cell* before = older_.find(fingerprint, places_);
    for (std::size_t place = 0; place < places_; ++place) {
      cells[place] = before != nullptr ? before[place] : cell{};
      // The older table is emptied by the newest time that it took; so must this one be, once it is the older.
      if (before != nullptr && before[place].seen.latest != 0) newer_.note_time(before[place].seen.latest_ms);
    }
  }
  return {this, cells};
}

datagram_sightings::sightings_of datagram_sightings::look(std::uint64_t fingerprint) {
  cell* cells = newer_.find(fingerprint, places_);
  if (cells == nullptr) cells = older_.find(fingerprint, places_);
  return {this, cells};
}

void datagram_sightings::expire(std::int64_t before_ms) {
  forget_before_ms_ = std::max(forget_before_ms_, before_ms);
  if (older_.holds_any() && older_.newest_ms() < forget_before_ms_) older_.empty();
  if (!older_.holds_any() && newer_.holds_any()) std::swap(newer_, older_);
}

}  // namespace ulvo
