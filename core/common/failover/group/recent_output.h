// The latest datagrams that a group sent, as its last check remembers them: a copy that two members placed a little
// apart, filler data that came round, and what a member handed over again are told by comparing with them.
// Used on the group's thread only.
#pragma once

#include <boost/circular_buffer.hpp>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "failover/packets/datagrams.h"
#include "failover/packets/saved_buffer.h"
#include "failover/packets/stream_position.h"
#include "foundation/code_layout.h"

namespace ulvo {

class recent_output {
 public:
  // The member's buffer is held rather than a copy made: copying every datagram sent reads all its bytes, which the
  // group's thread otherwise never does, and cost that thread more than anything else the guard does. But only for
  // the latest few, as the level's history holds them too, where the datagram tells a place: its fingerprint then
  // stands for its bytes. Each buffer held past the time that its member would have let it go keeps a buffer of the
  // member's pool from being taken again, and those that the member took about then are long free: where it holds
  // them in a run, the pool finds none free near where it takes the next, and grows by another block.
  struct sent_datagram {
    buffer_ptr datagram;  // Empty once let go of.
    placed_arrival place;
    std::uint64_t glance = 0;  // glance_at the datagram, which copies share.
    bool tells_place = false;
    // How long after its member's hand-over before the one that brought it this one came (see saved_buffer.h).
    std::uint8_t came_after_hand_over_ms = 0;
    std::uint64_t fingerprint = 0;  // Where it tells a place.
    // The member that delivered it, and its arrival order there.
    const std::string* source = nullptr;
    std::uint64_t order = 0;
    // How long its member's pace held it: it came that long after the time in `place`.
    std::int64_t held_ms = 0;

    // When it reached the fastest member at the latest, as long as its member's pace held it after the time in `place`.
    std::int64_t came_by_ms() const { return place.arrival_ms + held_ms; }
    // And at the earliest: the time in `place` where its pace held it, or where it was handed over as it came, the
    // hand-over before the one that brought it, for a member that hands over in clumps may have had it since then.
    std::int64_t came_from_ms() const {
      return held_ms != 0 ? place.arrival_ms : place.arrival_ms - came_after_hand_over_ms;
    }
    // Whether its member handed it over as it came, unheld by its pace, within the longest gap that its clumps note.
    bool handed_over_as_it_came() const {
      return held_ms == 0 && came_after_hand_over_ms < std::numeric_limits<std::uint8_t>::max();
    }
  };

  bool empty() const { return sent_.empty(); }
  std::size_t size() const { return sent_.size(); }
  // Not while empty.
  const sent_datagram& last() const { return sent_.back(); }
  // The one that went out `back` datagrams before the last, below size().
  const sent_datagram& before_last(std::size_t back) const { return sent_[sent_.size() - 1 - back]; }

  // Inline, for it is called for every datagram sent; out of line until they fill the ring, which they do at once.
  [[gnu::always_inline]] void add(sent_datagram sent) {
    if (!sent_.full()) {
      fill(std::move(sent));
      return;
    }
    if (!sent_.front().place.placed) --unplaced_;
    glances_.remove(sent_.front().glance);
    glances_.add(sent.glance);
    if (!sent.place.placed) ++unplaced_;
    sent_.push_back(std::move(sent));
    static_assert(remembered_datagrams > held_datagrams);
    sent_datagram& older = sent_[sent_.size() - 1 - held_datagrams];
    if (older.tells_place) older.datagram = {};
  }
  // The member joins again and counts afresh: its orders from before count no more.
  void forget_orders_of(const std::string* source);

  // Whether one with that glance went out lately. Their counts answer for nearly every glance, and a comparison with
  // each for the rest: a slot in sixteen of the counts is taken.
  bool sent_with_glance(std::uint64_t glance) const { return glances_.may_hold(glance) && compare_glances(glance); }
  // Whether one of those whose buffers are held has these bytes.
  bool holds_bytes(byte_view datagram, std::uint64_t glance) const;
  // The latest that told a place with that tag (see arrival_log.h); null where none did.
  const sent_datagram* latest_with_place(std::uint32_t tag) const;
  // Whether a copy of the record went out: by the same bytes, which a datagram that tells a place shares with its
  // fingerprint, as are_copies_of_the_same_bytes tells. Among the latest few only, where the record is placed, and
  // among all that are not placed. `glance` is glance_at its datagram, `placing` whether that tells a place. Filler
  // that its own member delivered after one that went out from it is no copy of that one, nor of any before it; nor,
  // where its member's exact known place is the one that went out `member_placed_back` datagrams before the last and
  // the record lies after that place in its member's order, of that one or any before it. Where the record is its
  // member's first after that place, past a loss of its own (`first_past_own_loss`), another member's filler sent since
  // that place is its copy within twice the window.
  bool holds_copy(const saved_buffer& record, std::uint64_t glance, bool placing, std::int64_t copy_window_ms,
                  std::optional<std::size_t> member_placed_back = std::nullopt, bool first_past_own_loss = false) const;
  // Of a datagram whose continuity counters do not go on from the latest sent that carries one of its PIDs, so that it
  // cannot come right after what was sent: how many datagrams before the last the latest one with its bytes went out,
  // among the latest few. None where its counters go on or the last one's buffer was let go of, or where none of those
  // has its bytes.
  std::optional<std::size_t> same_bytes_before_last(byte_view datagram, std::uint64_t glance) const;
  // Whether its counters go on from the datagram sent before the last, and the last one's from it, but its own do not
  // from the last: it fills a gap between the two.
  bool fits_gap_before_last(byte_view datagram) const;
  // Whether the datagram carries none of the PIDs of the last two sent, whose counters so tell nothing of it.
  bool shares_no_pid_with_last_two(byte_view datagram) const;
  // Whether its counters go on from the datagram sent before the last, as the last one's do, but not from the last:
  // it lies where the last does.
  bool lies_where_last_does(byte_view datagram) const;

 private:
  bool compare_glances(std::uint64_t glance) const;
  ULVO_RARELY_RUN void fill(sent_datagram sent);

  // More than the datagrams that a stitched streak may hold at 20 Mbit/s.
  static constexpr std::size_t remembered_datagrams = 64;
  // Of those, the latest whose buffers are held whatever they carry.
  static constexpr std::size_t held_datagrams = 16;

  boost::circular_buffer<sent_datagram> sent_{remembered_datagrams};
  std::size_t unplaced_ = 0;  // Of those.
  // Their glances, which spare the search for nearly every datagram sent; a kilobyte.
  static constexpr int glance_slot_bits = 10;
  static_assert(remembered_datagrams <= UINT8_MAX);
  glance_counts<glance_slot_bits> glances_;
};

}  // namespace ulvo
