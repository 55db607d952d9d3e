#include "failover/group/datagram_sightings.h"

#include <algorithm>
#include <utility>

namespace ulvo {

void datagram_sightings::table::take(std::size_t index, std::uint64_t fingerprint) {
  slots_[index] = {.fingerprint = fingerprint, .held = true};
  ++held_;
}

void datagram_sightings::table::allocate(int bits, std::size_t places) {
  slots_ = std::vector<slot>(std::size_t{1} << bits);
  cells_.reset(static_cast<cell*>(::operator new(slots_.size() * places * sizeof(cell))));  // Set as slots are taken.
  mask_ = slots_.size() - 1;
  shift_ = 64 - bits;
}

void datagram_sightings::table::grow(std::size_t places) {
  const std::vector<slot> former_slots = std::move(slots_);
  const std::unique_ptr<cell, release_room> former_cells = std::move(cells_);
  allocate(former_slots.empty() ? first_bits : 64 - shift_ + 1, places);
  for (std::size_t index = 0; index < former_slots.size(); ++index) {
    if (!former_slots[index].held) continue;
    const std::size_t to = locate(former_slots[index].fingerprint);
    slots_[to] = former_slots[index];
    std::copy_n(former_cells.get() + index * places, places, cells_at(to, places));
  }
}

void datagram_sightings::table::take_room_of(const table& other, std::size_t places) {
  if (held_ == 0 && other.slots_.size() > slots_.size()) allocate(64 - other.shift_, places);
}

void datagram_sightings::table::restride(std::size_t from_places, std::size_t to_places) {
  if (slots_.empty()) return;
  const std::unique_ptr<cell, release_room> former = std::move(cells_);
  cells_.reset(static_cast<cell*>(::operator new(slots_.size() * to_places * sizeof(cell))));
  for (std::size_t index = 0; index < slots_.size(); ++index) {
    if (!slots_[index].held) continue;
    cell* cells = cells_at(index, to_places);
    const std::size_t kept = std::min(from_places, to_places);
    std::copy_n(former.get() + index * from_places, kept, cells);
    std::fill(cells + kept, cells + to_places, cell{});
  }
}

void datagram_sightings::table::forget_place(std::size_t place, std::size_t places) {
  for (std::size_t index = 0; index < slots_.size(); ++index) {
    if (slots_[index].held) cells_at(index, places)[place] = cell{};
  }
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
datagram_sightings::cell* datagram_sightings::take_new(std::size_t index, std::uint64_t fingerprint) {
  cell* cells = newer_.cells_at(index, places_);
  newer_.take(index, fingerprint);
  const cell* before = older_.find(fingerprint, places_);
  if (before == nullptr) {
    std::fill(cells, cells + places_, cell{});
    return cells;
  }
  for (std::size_t place = 0; place < places_; ++place) {
    cells[place] = before[place];
    // The older table is emptied by the newest time that it took; so must this one be, once it is the older.
    if (before[place].seen.latest != 0) newer_.note_time(before[place].seen.latest_ms);
  }
  return cells;
}

datagram_sightings::sightings_of datagram_sightings::look(std::uint64_t fingerprint) {
  cell* cells = newer_.find(fingerprint, places_);
  if (cells == nullptr) cells = older_.find(fingerprint, places_);
  return {this, cells};
}

void datagram_sightings::expire(std::int64_t before_ms) {
  forget_before_ms_ = std::max(forget_before_ms_, before_ms);
  if (older_.holds_any() && older_.newest_ms() < forget_before_ms_) older_.empty();
  if (!older_.holds_any() && newer_.holds_any()) {
    std::swap(newer_, older_);
    newer_.take_room_of(older_, places_);
  }
}

}  // namespace ulvo
