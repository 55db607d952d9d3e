// Finds out whether the members of a level carry the very same datagrams, and how far each lags behind the others.
//
// Each member pushes into a slot of its own, from its own thread. Every second or two one of those pushes matches
// the recent histories of all slots against the longest. The check lock is taken before any slot's lock.
#pragma once

#include <tsl/robin_map.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/time/clock.h"
#include "wire/byte_reader.h"

namespace ulvo {

class stream_binary_comparator {
 public:
  static constexpr std::size_t slot_count = 8;
  // By how many milliseconds each slot receives later than the reference. Nothing for a slot without a match.
  using slot_offsets = std::array<std::optional<std::int64_t>, slot_count>;

  // The window is how long a datagram is remembered, and so the largest offset that can be found.
  explicit stream_binary_comparator(std::int64_t window_ms);

  // Returns the verdict, which it renews when that is due. `arrival_ms` is when the slot's member counts as having
  // received the datagram: now, or earlier where the member held it (see arrival_pace.h). `fingerprint` is the
  // datagram's place_fingerprint, and `starts_unit` whether it starts a unit that counts (see the .cpp), where the
  // caller has read them already. `arrival_told` is false where the time is only when the member's thread handed the
  // datagram over after a stall of its own, and tells nothing of when the member had it: the sighting then pairs with
  // none, and so tells nothing of the member's lateness.
  bool push_packet(std::size_t slot, byte_view datagram, std::int64_t arrival_ms,
                   std::optional<std::uint64_t> fingerprint = std::nullopt,
                   std::optional<bool> starts_unit = std::nullopt, bool arrival_told = true);
  bool push_packet(std::size_t slot, byte_view datagram) { return push_packet(slot, datagram, now_ms()); }
  void flush_history(std::size_t slot);

  bool identical() const { return identical_; }
  slot_offsets get_offsets() const;
  // Grows whenever the offsets may have changed.
  std::uint64_t offsets_changes() const { return offsets_changes_.load(std::memory_order_acquire); }

 private:
  struct history_entry {
    std::int64_t arrival_ms = 0;
    std::int64_t order = 0;
    bool repeated = false;     // Within a second: then it says nothing about the place in the stream.
    bool recurred = false;     // A second or more after an earlier sighting, which this one replaced.
    bool arrival_told = true;  // See push_packet.
  };
  struct arrival {
    std::uint64_t hash = 0;
    std::int64_t arrival_ms = 0;
  };

  struct slot_history {
    void add(std::uint64_t hash, history_entry entry);
    void expire(std::int64_t until_ms);
    bool is_current(const arrival& sighting) const {
      return history.at(sighting.hash).arrival_ms == sighting.arrival_ms;
    }
    std::string describe() const;

    std::mutex lock;  // Guards the two containers.
    // The latest sighting of each datagram, or the first of those that came within a second of one another.
    tsl::robin_map<std::uint64_t, history_entry> history;
    std::deque<arrival> recent;  // Oldest first; only those that `history` holds count.
    std::atomic<std::int64_t> pushed = 0;
    std::atomic<std::int64_t> skipped = 0;
    // When the member last pushed a datagram that is hashed, and when it came back from its latest silence.
    std::int64_t last_push_ms = std::numeric_limits<std::int64_t>::min();
    std::int64_t back_since_ms = std::numeric_limits<std::int64_t>::min();
  };

  // judge_afresh: its copies lie off the lateness remembered for it (see remembered_), which is then dropped.
  enum class pair_verdict { same, different, too_soon_to_tell, judge_afresh };

  struct active_slot {
    std::size_t slot = 0;
    std::size_t entries = 0;
  };

  // Of a datagram that is hashed, which few are: out of the way of the test that most pushes end with.
  [[gnu::noinline]] void note_sighting(slot_history& own, std::int64_t order, byte_view datagram,
                                       std::int64_t arrival_ms, std::optional<std::uint64_t> fingerprint,
                                       bool arrival_told);
  bool is_check_due(std::int64_t now) const;
  void renew_verdict(std::int64_t now);
  bool detect_if_identical_locked(std::int64_t now);
  std::vector<active_slot> find_active_slots(std::int64_t now);
  pair_verdict match_slots(std::size_t reference, std::size_t other, std::optional<std::int64_t> followed_ms,
                           bool followed_remembered, std::int64_t now);
  std::optional<std::int64_t> remembered_followed(std::size_t reference, std::size_t other, const slot_offsets& before,
                                                  std::int64_t now);
  void remember_offsets(std::size_t reference, std::int64_t now);
  std::string describe_counters() const;

  // The latest time at which any member counts as having received a datagram. Histories are kept for the window
  // before it, and ages are told from it, rather than from now: where the source itself falls behind, every member's
  // pace holds its datagrams alike, by as much as the window, and nobody is late; a member that falls behind the
  // others still is, by the same measure.
  std::int64_t note_present(std::int64_t arrival_ms);
  std::int64_t present_ms() const { return present_ms_.load(std::memory_order_relaxed); }

  const std::int64_t window_ms_;
  std::atomic<std::int64_t> present_ms_ = std::numeric_limits<std::int64_t>::min();
  std::array<slot_history, slot_count> slots_;

  mutable std::mutex check_lock_;  // Serialises verdicts and guards the offsets.
  slot_offsets offsets_;
  // Each slot's offset from the latest verdict that judged it, told against the reference of the latest verdict, and
  // when that judged it: a member left out while its history ran dry, as where its thread starved for a second or
  // two, is followed from there once it is back.
  slot_offsets remembered_;
  std::array<std::int64_t, slot_count> remembered_ms_{};
  std::array<int, slot_count> jumps_seen_{};  // Verdicts in a row that found the slot far off its followed offset.
  std::atomic<bool> identical_ = false;
  std::atomic<std::int64_t> last_check_ms_;
  const std::int64_t first_verdict_ms_;
  std::atomic<std::int64_t> joined_ms_ = std::numeric_limits<std::int64_t>::min();  // A member's first push.
  std::atomic<std::uint64_t> offsets_changes_ = 0;
};

}  // namespace ulvo
