// Where datagrams were seen lately, by fingerprint, at each of a few places: in each member's own order of arrival,
// and in the group's output. Only the latest two sightings at each place are kept, which tells whether the datagram
// recurs there.
//
// It is searched for every datagram that a member delivers and for every one that goes out, so one search finds a
// fingerprint's sightings at every place. A sighting older than the window is passed over where it is found, and a
// fingerprint is let go once all its sightings are: each one taken waits in a queue, oldest first, and is looked at
// again when the window has passed it. So the table holds what came within one window, which the members' logs and
// the output bound, and it grows to that once and keeps its room: nothing is allocated for a sighting once it has
// held as many.
// Used on the group's thread only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "foundation/code_layout.h"

namespace ulvo {

struct sighting {
  std::uint64_t latest = 0;    // A position, counted from 1.
  std::uint64_t previous = 0;  // 0 when there was none within the window.
  // How many datagrams that tell a place had been seen there, this one included, at the latest sighting.
  std::uint64_t latest_rank = 0;
  std::int64_t latest_ms = 0;
  std::int64_t previous_ms = 0;  // Where there was a previous sighting.
};

class datagram_sightings {
  // A place's sightings of one fingerprint, in 24 bytes, for there is one for each place and datagram in the window.
  // Its position and rank are kept by their lower 32 bits: within any window a place sees far fewer datagrams than
  // they count, and the latest that it saw tells the rest. The previous sighting is kept by how far it lies behind the
  // latest; one farther back than that room holds is as if there were none.
  static constexpr std::int64_t nothing_seen_ms = std::numeric_limits<std::int64_t>::min();
  struct cell {
    std::int64_t latest_ms = nothing_seen_ms;
    std::uint32_t latest = 0;
    std::uint32_t latest_rank = 0;
    std::uint32_t previous_back = 0;  // 0 when there was none.
    std::int32_t previous_ms_back = 0;
  };
  // The latest position and rank that a place saw, which only grow.
  struct reach {
    std::uint64_t position = 0;
    std::uint64_t rank = 0;
  };
  static std::uint64_t widened(std::uint64_t latest, std::uint32_t lower) {
    return latest - static_cast<std::uint32_t>(static_cast<std::uint32_t>(latest) - lower);
  }

 public:
  // The sightings of one fingerprint at every place, valid until the table is next opened, looked in, expired or
  // given a place.
  class sightings_of {
   public:
    // At each place, positions, counted from 1, ranks and times only grow. Only for what `open` returned.
    const sighting& add(std::size_t place, std::uint64_t position, std::uint64_t rank, std::int64_t time_ms);
    const sighting* find(std::size_t place) const;
    // Whether find would find one there, without reading it.
    bool holds(std::size_t place) const { return cells_ != nullptr && !table_->forgotten(cells_[place]); }
    // Finds them at every place at once, for one who asks for most: `found` then tells them as find would, until
    // the next find, add or search of the table. A loop rather than a search inlined at each place asked for.
    void find_all() const;
    const sighting* found(std::size_t place) const {
      return table_->found_[place] != 0 ? &table_->read_[place] : nullptr;
    }

   private:
    friend class datagram_sightings;
    sightings_of(datagram_sightings* table, cell* cells) : table_(table), cells_(cells) {}
    datagram_sightings* table_;
    cell* cells_;  // Null where the fingerprint was not seen.
  };

  // `seen_last_after_ms` is how long after its first sighting a datagram is mostly seen for the last time: when a
  // fingerprint is first looked at again, once the window has passed that, it is mostly let go of at once.
  explicit datagram_sightings(std::size_t places = 1, std::int64_t seen_last_after_ms = 0)
      : places_(places),
        seen_last_after_ms_(std::max<std::int64_t>(seen_last_after_ms, 0)),
        reach_(places),
        read_(places),
        found_(places) {}

  std::size_t places() const { return places_; }
  // A place more, where nothing was seen yet; returns its number.
  std::size_t add_place();
  // Forgets all that was seen at that place.
  void forget_place(std::size_t place);

  // To add sightings of the fingerprint.
  sightings_of open(std::uint64_t fingerprint);
  // To find them only.
  sightings_of look(std::uint64_t fingerprint);
  // Forgets what was seen before that time.
  void expire(std::int64_t before_ms);
  // Asks the processor to bring in the fingerprint's slot, ahead of opening or looking for it: the slots span
  // megabytes, and each search would otherwise wait for memory in turn. The cells lie where the slot says, so they
  // cannot be asked for as well. Changes nothing. Always inline: the compiler takes a call that only prefetches for one
  // without effect, and drops it.
  [[gnu::always_inline]] void prefetch(std::uint64_t fingerprint) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[home(stored(fingerprint))]);
  }

  // The fingerprints that the table has room for, and how many it holds, for tests.
  std::size_t room() const { return slots_.size(); }
  std::size_t held() const { return held_; }

 private:
  // A fingerprint taken, and the latest time of its sightings when it was queued.
  struct waiting {
    std::uint64_t fingerprint = 0;
    std::int64_t time_ms = 0;
  };

  // Open addressing by the fingerprint, which is already well mixed; at most three quarters of the slots are held,
  // and mostly near two thirds: what comes in a steady stream fills about as much of each size that it grows to. A
  // slot holds its fingerprint, or 0 when it is empty, and the number of its entry: the cells of the fingerprint, one
  // for each place, which lie together in blocks that never move. So the slots alone are laid anew as the table
  // grows, and the entries are only as many as the fingerprints held at most.
  static constexpr std::uint64_t empty_slot = 0;
  // Stands for the fingerprint 0, which would mark an empty slot. Two fingerprints alike are as rare as ever.
  static constexpr std::uint64_t stand_in_for_zero = 0x6A09'E667'F3BC'C909;
  static std::uint64_t stored(std::uint64_t fingerprint) {
    return fingerprint == empty_slot ? stand_in_for_zero : fingerprint;
  }
  static constexpr int block_bits = 9;
  static constexpr std::uint32_t block_entries = std::uint32_t{1} << block_bits;

  // The slot that holds it, or the empty one where it would go. The table must have room.
  std::size_t locate(std::uint64_t key) const {
    for (std::size_t index = home(key);; index = (index + 1) & mask_) {
      const std::uint64_t at = slots_[index].key;
      if (at == empty_slot || at == key) return index;
    }
  }
  std::size_t home(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E37'79B9'7F4A'7C15U) >> shift_);
  }
  cell* cells_of(std::uint32_t entry) {
    return blocks_[entry >> block_bits].get() + std::size_t{entry & (block_entries - 1)} * places_;
  }
  cell* cells_at(std::size_t index) { return cells_of(slots_[index].entry); }
  cell* find_cells(std::uint64_t key) {
    if (held_ == 0) return nullptr;
    const std::size_t index = locate(key);
    return slots_[index].key != empty_slot ? cells_at(index) : nullptr;
  }
  // Takes the empty slot at `index` for the key, with nothing seen yet.
  cell* take(std::size_t index, std::uint64_t key);
  void reserve_one() {
    if (slots_.empty() || (held_ + 1) * 4 > slots_.size() * 3) grow();
  }
  ULVO_RARELY_RUN void grow();
  void allocate(int bits);
  std::unique_ptr<cell[]> new_block() const { return std::make_unique_for_overwrite<cell[]>(block_entries * places_); }
  ULVO_RARELY_RUN void add_block();
  // Lets go of the slot at `index`, moving up those after it that would no longer be found.
  void erase(std::size_t index);
  // Lets go of the fingerprint if all its sightings are forgotten, else has it wait again for its latest.
  void recheck(const waiting& waited);

  // Fingerprints in the order that they wait, in a ring that grows as they do.
  class waiting_line {
   public:
    void push(waiting waited);
    bool has_expired(std::int64_t before_ms) const { return count_ > 0 && line_[first_].time_ms < before_ms; }
    waiting pop() {
      const waiting front = line_[first_];
      first_ = (first_ + 1) & (line_.size() - 1);
      --count_;
      return front;
    }

   private:
    // Once the line is full; it grows to what a window holds and keeps that.
    ULVO_RARELY_RUN void grow();

    std::vector<waiting> line_;
    std::size_t first_ = 0;
    std::size_t count_ = 0;
  };

  static bool forgotten_before(const cell& at, std::int64_t before_ms) {
    return at.latest_ms == nothing_seen_ms || at.latest_ms < before_ms;
  }
  bool forgotten(const cell& at) const { return forgotten_before(at, forget_before_ms_); }
  static void read_into(sighting& seen, const reach& seen_up_to, const cell& at, std::int64_t forget_before_ms);
  sighting& read(std::size_t place, const cell& at);

  std::size_t places_;
  const std::int64_t seen_last_after_ms_;
  // The number of its entry lies beside the fingerprint, in the line that the search reads; only those of held slots
  // are set.
  struct slot {
    std::uint64_t key = empty_slot;
    std::uint32_t entry = 0;
  };
  std::vector<slot> slots_;
  std::size_t mask_ = 0;
  int shift_ = 64;
  // Only the cells of a held entry are set.
  std::vector<std::unique_ptr<cell[]>> blocks_;
  std::uint32_t entries_made_ = 0;
  std::vector<std::uint32_t> free_entries_;
  std::size_t held_ = 0;
  // Each fingerprint held waits in one of these. One new to the table waits with the latest time known, which only
  // grows, and the time until it is mostly seen last; once the window has passed that, as long as it was seen again
  // since, with the time of its latest sighting. Those wait apart, or they would wait behind all that came meanwhile,
  // as long again.
  waiting_line new_ones_;
  waiting_line seen_again_;
  // The latest time of any sighting, which a fingerprint new to the table waits with.
  std::int64_t newest_ms_ = std::numeric_limits<std::int64_t>::min();
  std::int64_t forget_before_ms_ = std::numeric_limits<std::int64_t>::min();
  std::vector<reach> reach_;  // One for each place.
  // What find and add hand out, one for each place, and whether find_all found one there.
  std::vector<sighting> read_;
  std::vector<std::uint8_t> found_;
};

// Inline, for they are called for every member at every datagram that goes out.
inline void datagram_sightings::read_into(sighting& seen, const reach& seen_up_to, const cell& at,
                                          std::int64_t forget_before_ms) {
  seen = {.latest = widened(seen_up_to.position, at.latest),
          .previous = 0,
          .latest_rank = widened(seen_up_to.rank, at.latest_rank),
          .latest_ms = at.latest_ms};
  if (at.previous_back != 0 && at.latest_ms - at.previous_ms_back >= forget_before_ms) {
    seen.previous = seen.latest - at.previous_back;
    seen.previous_ms = at.latest_ms - at.previous_ms_back;
  }
}

inline sighting& datagram_sightings::read(std::size_t place, const cell& at) {
  read_into(read_[place], reach_[place], at, forget_before_ms_);
  return read_[place];
}

// Inline but for a fingerprint new to the table, for it is opened for every datagram delivered and sent, and most
// were seen before, at another place.
inline datagram_sightings::sightings_of datagram_sightings::open(std::uint64_t fingerprint) {
  reserve_one();
  const std::uint64_t key = stored(fingerprint);
  const std::size_t index = locate(key);
  if (slots_[index].key == empty_slot) return {this, take(index, key)};
  return {this, cells_at(index)};
}

inline const sighting* datagram_sightings::sightings_of::find(std::size_t place) const {
  if (cells_ == nullptr) return nullptr;
  const cell& at = cells_[place];
  if (table_->forgotten(at)) return nullptr;
  return &table_->read(place, at);
}

}  // namespace ulvo
