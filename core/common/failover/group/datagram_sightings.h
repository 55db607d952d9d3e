// Where datagrams were seen lately, by fingerprint: in a member's own order of arrival, or in the group's output.
// Only the latest two sightings of each are kept, which tells whether the datagram recurs.
//
// It is searched for every datagram that a member delivers and for every one that goes out, so nothing is removed
// one by one: a sighting older than the window is passed over where it is found, and the sightings are kept in two
// tables, the newer that takes what is added and the older that is emptied at once when all it holds has been
// forgotten; then the two change places. Each table grows to what comes within one window and keeps its room after:
// nothing is allocated for a sighting once they have held as many.
// Used on the group's thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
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
 public:
  // Positions, counted from 1, ranks and times only grow. What it returns is valid until the next call.
  const sighting& add(std::uint64_t fingerprint, std::uint64_t position, std::uint64_t rank, std::int64_t time_ms);
  const sighting* find(std::uint64_t fingerprint);
  // Forgets what was seen before that time.
  void expire(std::int64_t before_ms);

 private:
  struct slot {
    std::uint64_t fingerprint = 0;
    sighting seen;  // Nothing is held in the slot while seen.latest is 0.
    std::int64_t previous_ms = 0;
  };

  // Open addressing by the fingerprint, which is already well mixed; at most five eighths of the slots are held.
  class table {
   public:
    // The slot that holds it, or the empty one where it would go. The table must have room.
    slot& locate(std::uint64_t fingerprint);
    slot* find(std::uint64_t fingerprint);
    // Makes room for one more.
    void reserve_one() {
      if (slots_.empty() || (held_ + 1) * 8 > slots_.size() * 5) grow();
    }
    void count_added() { ++held_; }
    void note_time(std::int64_t time_ms);
    void empty();
    bool holds_any() const { return held_ > 0; }
    std::int64_t newest_ms() const { return newest_ms_; }

   private:
    void grow();
    std::size_t home(std::uint64_t fingerprint) const {
      return static_cast<std::size_t>((fingerprint * 0x9E37'79B9'7F4A'7C15U) >> shift_);
    }

    static constexpr int first_bits = 10;
    std::vector<slot> slots_;
    std::size_t mask_ = 0;
    int shift_ = 64;
    std::size_t held_ = 0;
    std::int64_t newest_ms_ = std::numeric_limits<std::int64_t>::min();
  };

  // Where the latest sighting is older than the window: as if none were held.
  bool forgotten(const slot& at) const { return at.seen.latest == 0 || at.seen.latest_ms < forget_before_ms_; }

  table newer_;
  table older_;
  std::int64_t forget_before_ms_ = std::numeric_limits<std::int64_t>::min();
};

}  // namespace ulvo
