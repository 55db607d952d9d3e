// Where datagrams were seen lately, by fingerprint, at each of a few places: in each member's own order of arrival,
// and in the group's output. Only the latest two sightings at each place are kept, which tells whether the datagram
// recurs there.
//
// It is searched for every datagram that a member delivers and for every one that goes out, so one search finds a
// fingerprint's sightings at every place, and nothing is removed one by one: a sighting older than the window is
// passed over where it is found, and the sightings are kept in two tables, the newer that takes what is added and the
// older that is emptied at once when all it holds has been forgotten; then the two change places. A table grows to
// what comes within one window and keeps its room after, and the emptied one takes as much room at once when they
// change places: nothing is allocated for a sighting once they have held as many.
// Used on the group's thread only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace ulvo {

struct sighting {
  std::uint64_t latest = 0;    // A position, counted from 1.
  std::uint64_t previous = 0;  // 0 when there was none within the window.
  // How many datagrams that tell a place had been seen there, this one included, at the latest sighting.
  std::uint64_t latest_rank = 0;
  std::int64_t latest_ms = 0;
};

class datagram_sightings {
  struct cell {
    sighting seen;  // Nothing was seen while seen.latest is 0.
    std::int64_t previous_ms = 0;
  };

 public:
  // The sightings of one fingerprint at every place, valid until the table is next opened, expired or given a place.
  class sightings_of {
   public:
    // At each place, positions, counted from 1, ranks and times only grow. Only for what `open` returned.
    const sighting& add(std::size_t place, std::uint64_t position, std::uint64_t rank, std::int64_t time_ms);
    const sighting* find(std::size_t place) const;

   private:
    friend class datagram_sightings;
    sightings_of(datagram_sightings* table, cell* cells) : table_(table), cells_(cells) {}
    datagram_sightings* table_;
    cell* cells_;  // Null where the fingerprint was not seen.
  };

  explicit datagram_sightings(std::size_t places = 1) : places_(places) {}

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
  // Asks the processor to bring in where the fingerprint's sightings most likely lie, ahead of opening or looking
  // for it: the tables span megabytes, and each search would otherwise wait for memory in turn. Changes nothing.
  // Always inline: the compiler takes a call that only prefetches for one without effect, and drops it.
  [[gnu::always_inline]] void prefetch(std::uint64_t fingerprint) const {
    newer_.prefetch(fingerprint, places_);
    // The older table is searched for a fingerprint new to the newer, and mostly holds no cells for it.
    if (older_.holds_any()) older_.prefetch_slot(fingerprint);
  }

 private:
  struct slot {
    std::uint64_t fingerprint = 0;
    bool held = false;
  };

  // Open addressing by the fingerprint, which is already well mixed; at most five eighths of the slots are held. The
  // cells of a slot, one for each place, lie together in a table of their own.
  class table {
   public:
    // The slot that holds it, or the empty one where it would go. The table must have room.
    std::size_t locate(std::uint64_t fingerprint) const {
      for (std::size_t index = home(fingerprint);; index = (index + 1) & mask_) {
        const slot& at = slots_[index];
        if (!at.held || at.fingerprint == fingerprint) return index;
      }
    }
    bool holds(std::size_t index) const { return slots_[index].held; }
    cell* find(std::uint64_t fingerprint, std::size_t places) {
      if (held_ == 0) return nullptr;
      const std::size_t index = locate(fingerprint);
      return slots_[index].held ? cells_at(index, places) : nullptr;
    }
    cell* cells_at(std::size_t index, std::size_t places) { return cells_.get() + index * places; }
    // Takes the empty slot at `index`, where locate put the fingerprint.
    void take(std::size_t index, std::uint64_t fingerprint);
    // Makes room for one more.
    void reserve_one(std::size_t places) {
      if (slots_.empty() || (held_ + 1) * 8 > slots_.size() * 5) grow(places);
    }
    // An empty table takes at once the room that the other came to: it will hold about as many.
    void take_room_of(const table& other, std::size_t places);
    void restride(std::size_t from_places, std::size_t to_places);
    void forget_place(std::size_t place, std::size_t places);
    void note_time(std::int64_t time_ms) { newest_ms_ = std::max(newest_ms_, time_ms); }
    void empty();
    bool holds_any() const { return held_ > 0; }
    // Its home slot, where nearly every fingerprint lies, a table being at most five eighths full.
    [[gnu::always_inline]] void prefetch_slot(std::uint64_t fingerprint) const {
      if (!slots_.empty()) __builtin_prefetch(&slots_[home(fingerprint)]);
    }
    // And the cells there.
    [[gnu::always_inline]] void prefetch(std::uint64_t fingerprint, std::size_t places) const {
      if (slots_.empty()) return;
      const std::size_t index = home(fingerprint);
      __builtin_prefetch(&slots_[index]);
      const cell* cells = cells_.get() + index * places;
      const auto* end = reinterpret_cast<const char*>(cells + places);
      for (const auto* line = reinterpret_cast<const char*>(cells); line < end; line += cache_line_bytes)
        __builtin_prefetch(line);
      __builtin_prefetch(end - 1);
    }
    std::int64_t newest_ms() const { return newest_ms_; }

   private:
    void grow(std::size_t places);
    void allocate(int bits, std::size_t places);
    std::size_t home(std::uint64_t fingerprint) const {
      return static_cast<std::size_t>((fingerprint * 0x9E37'79B9'7F4A'7C15U) >> shift_);
    }

    static constexpr int first_bits = 10;
    static constexpr std::size_t cache_line_bytes = 64;
    std::vector<slot> slots_;
    // Only the cells of a held slot are set: a table's room is taken in large blocks, which are not cleared.
    struct release_room {
      void operator()(cell* cells) const { ::operator delete(cells); }
    };
    std::unique_ptr<cell, release_room> cells_;
    std::size_t mask_ = 0;
    int shift_ = 64;
    std::size_t held_ = 0;
    std::int64_t newest_ms_ = std::numeric_limits<std::int64_t>::min();
  };

  // Takes the empty slot at `index` of the newer table for a fingerprint that it does not hold, with what the older
  // holds of it.
  cell* take_new(std::size_t index, std::uint64_t fingerprint);

  // Where the latest sighting is older than the window: as if there were none.
  bool forgotten(const cell& at) const { return at.seen.latest == 0 || at.seen.latest_ms < forget_before_ms_; }

  std::size_t places_;
  table newer_;
  table older_;
  std::int64_t forget_before_ms_ = std::numeric_limits<std::int64_t>::min();
};

// Inline, for they are called for every member at every datagram that goes out.
inline const sighting& datagram_sightings::sightings_of::add(std::size_t place, std::uint64_t position,
                                                             std::uint64_t rank, std::int64_t time_ms) {
  cell& at = cells_[place];
  std::uint64_t previous = 0;
  std::int64_t previous_ms = 0;
  if (!table_->forgotten(at)) {
    previous = at.seen.latest;
    previous_ms = at.seen.latest_ms;
  }
  at.seen = {.latest = position, .previous = previous, .latest_rank = rank, .latest_ms = time_ms};
  at.previous_ms = previous_ms;
  table_->newer_.note_time(time_ms);
  return at.seen;
}

// Inline but for a fingerprint new to the table, for it is opened for every datagram delivered and sent, and most
// were seen before, at another place.
inline datagram_sightings::sightings_of datagram_sightings::open(std::uint64_t fingerprint) {
  newer_.reserve_one(places_);
  const std::size_t index = newer_.locate(fingerprint);
  if (!newer_.holds(index)) return {this, take_new(index, fingerprint)};
  return {this, newer_.cells_at(index, places_)};
}

inline const sighting* datagram_sightings::sightings_of::find(std::size_t place) const {
  if (cells_ == nullptr) return nullptr;
  cell& at = cells_[place];
  if (table_->forgotten(at)) return nullptr;
  if (at.previous_ms < table_->forget_before_ms_) at.seen.previous = 0;
  return &at.seen;
}

}  // namespace ulvo
