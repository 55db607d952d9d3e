#include "failover/group/datagram_sightings.h"

#include <algorithm>
#include <utility>

#include "foundation/code_layout.h"

namespace ulvo {
namespace {

constexpr int first_bits = 10;
constexpr std::size_t first_waiting_room = std::size_t{1} << first_bits;

}  // namespace

// Out of line, for it is called where members deliver and where datagrams go out: one copy serves both.
ULVO_HOT const sighting& datagram_sightings::sightings_of::add(std::size_t place, std::uint64_t position,
                                                               std::uint64_t rank, std::int64_t time_ms) {
  cell& at = cells_[place];
  reach& seen_up_to = table_->reach_[place];
  std::uint32_t previous_back = 0;
  std::int32_t previous_ms_back = 0;
  std::uint64_t previous = 0;
  if (!table_->forgotten(at)) {
    previous = widened(seen_up_to.position, at.latest);
    const std::uint64_t back = position - previous;
    const std::int64_t back_ms = time_ms - at.latest_ms;
    if (back <= std::numeric_limits<std::uint32_t>::max() && back_ms >= std::numeric_limits<std::int32_t>::min() &&
        back_ms <= std::numeric_limits<std::int32_t>::max()) {
      previous_back = static_cast<std::uint32_t>(back);
      previous_ms_back = static_cast<std::int32_t>(back_ms);
    } else {
      previous = 0;
    }
  }
  seen_up_to.position = std::max(seen_up_to.position, position);
  seen_up_to.rank = std::max(seen_up_to.rank, rank);
  at = {.latest_ms = time_ms,
        .latest = static_cast<std::uint32_t>(position),
        .latest_rank = static_cast<std::uint32_t>(rank),
        .previous_back = previous_back,
        .previous_ms_back = previous_ms_back};
  table_->newest_ms_ = std::max(table_->newest_ms_, time_ms);
  // As read would tell it: the previous sighting is within the window, for it was the latest.
  sighting& seen = table_->read_[place];
  seen = {.latest = position,
          .previous = previous,
          .latest_rank = rank,
          .latest_ms = time_ms,
          .previous_ms = previous != 0 ? time_ms - previous_ms_back : 0};
  return seen;
}

ULVO_HOT datagram_sightings::cell* datagram_sightings::take(std::size_t index, std::uint64_t key) {
  std::uint32_t entry = 0;
  if (!free_entries_.empty()) {
    entry = free_entries_.back();
    free_entries_.pop_back();
  } else {
    if (entries_made_ % block_entries == 0) add_block();
    entry = entries_made_++;
  }
  slots_[index].key = key;
  slots_[index].entry = entry;
  ++held_;
  cell* cells = cells_of(entry);
  std::fill(cells, cells + places_, cell{});
  new_ones_.push({.fingerprint = key, .time_ms = newest_ms_ + seen_last_after_ms_});
  return cells;
}

void datagram_sightings::allocate(int bits) {
  slots_.assign(std::size_t{1} << bits, slot{});
  mask_ = slots_.size() - 1;
  shift_ = 64 - bits;
}

void datagram_sightings::grow() {
  const std::vector<slot> former = std::move(slots_);
  allocate(former.empty() ? first_bits : 64 - shift_ + 1);
  for (std::size_t index = 0; index < former.size(); ++index) {
    if (former[index].key == empty_slot) continue;
    const std::size_t to = locate(former[index].key);
    slots_[to].key = former[index].key;
    slots_[to].entry = former[index].entry;
  }
}

// Linear probing without markers of what was let go: a slot after the hole whose search passes over the hole moves
// into it, and leaves a hole of its own.
ULVO_HOT void datagram_sightings::erase(std::size_t index) {
  free_entries_.push_back(slots_[index].entry);
  std::size_t hole = index;
  for (std::size_t next = (hole + 1) & mask_; slots_[next].key != empty_slot; next = (next + 1) & mask_) {
    const std::size_t searched_from = home(slots_[next].key);
    if (((next - searched_from) & mask_) < ((next - hole) & mask_)) continue;
    slots_[hole].key = slots_[next].key;
    slots_[hole].entry = slots_[next].entry;
    hole = next;
  }
  slots_[hole].key = empty_slot;
  --held_;
}

// Out of line, for the table takes a block for hundreds of fingerprints at once, and keeps it.
void datagram_sightings::add_block() { blocks_.push_back(new_block()); }

ULVO_HOT void datagram_sightings::waiting_line::push(waiting waited) {
  if (count_ == line_.size()) grow();
  line_[(first_ + count_) & (line_.size() - 1)] = waited;
  ++count_;
}

void datagram_sightings::waiting_line::grow() {
  std::vector<waiting> larger(std::max(2 * line_.size(), first_waiting_room));
  for (std::size_t index = 0; index < count_; ++index) larger[index] = line_[(first_ + index) & (line_.size() - 1)];
  line_ = std::move(larger);
  first_ = 0;
}

// A sighting forgotten is let go of too, which changes nothing that the table tells, so that no time kept is ever
// much older than the window.
ULVO_HOT void datagram_sightings::recheck(const waiting& waited) {
  const std::size_t index = locate(waited.fingerprint);
  if (slots_[index].key == empty_slot) return;
  cell* cells = cells_at(index);
  std::int64_t latest_ms = std::numeric_limits<std::int64_t>::min();
  bool kept = false;
  for (std::size_t place = 0; place < places_; ++place) {
    if (forgotten(cells[place])) {
      cells[place] = cell{};
    } else {
      latest_ms = std::max(latest_ms, cells[place].latest_ms);
      kept = true;
    }
  }
  if (kept) {
    seen_again_.push({.fingerprint = waited.fingerprint, .time_ms = latest_ms});
  } else {
    erase(index);
  }
}

// What the loop reads of the table is read once before it, for its stores might otherwise change it.
ULVO_HOT void datagram_sightings::sightings_of::find_all() const {
  datagram_sightings& table = *table_;
  const std::size_t places = table.places_;
  std::uint8_t* const found = table.found_.data();
  if (cells_ == nullptr) {
    std::fill_n(found, places, std::uint8_t{0});
    return;
  }
  const std::int64_t forget_before_ms = table.forget_before_ms_;
  const reach* const reaches = table.reach_.data();
  sighting* const read = table.read_.data();
  for (std::size_t place = 0; place < places; ++place) {
    const cell& at = cells_[place];
    const bool seen = !forgotten_before(at, forget_before_ms);
    found[place] = seen ? 1 : 0;
    if (seen) read_into(read[place], reaches[place], at, forget_before_ms);
  }
}

std::size_t datagram_sightings::add_place() {
  const std::size_t from_places = places_;
  std::vector<std::unique_ptr<cell[]>> former = std::move(blocks_);
  blocks_.clear();
  ++places_;
  for (std::size_t block = 0; block < former.size(); ++block) blocks_.push_back(new_block());
  for (std::size_t index = 0; index < slots_.size(); ++index) {
    if (slots_[index].key == empty_slot) continue;
    const std::uint32_t entry = slots_[index].entry;
    const cell* from = former[entry >> block_bits].get() + std::size_t{entry & (block_entries - 1)} * from_places;
    cell* cells = cells_of(entry);
    std::copy_n(from, from_places, cells);
    cells[from_places] = cell{};
  }
  reach_.emplace_back();
  read_.emplace_back();
  found_.emplace_back();
  return from_places;
}

void datagram_sightings::forget_place(std::size_t place) {
  reach_[place] = {};
  for (std::size_t index = 0; index < slots_.size(); ++index) {
    if (slots_[index].key != empty_slot) cells_at(index)[place] = cell{};
  }
}

datagram_sightings::sightings_of datagram_sightings::look(std::uint64_t fingerprint) {
  return {this, find_cells(stored(fingerprint))};
}

ULVO_HOT void datagram_sightings::expire(std::int64_t before_ms) {
  forget_before_ms_ = std::max(forget_before_ms_, before_ms);
  // What waits again has a sighting within the window, and so stays behind.
  while (new_ones_.has_expired(forget_before_ms_)) recheck(new_ones_.pop());
  while (seen_again_.has_expired(forget_before_ms_)) recheck(seen_again_.pop());
}

}  // namespace ulvo
