// What one member of a group delivered, in its own order, for the group's last check: a fingerprint of each datagram
// that can tell a place in the stream. Stuffing and filler data come again and again alike, and are left out.
//
// The member's thread writes, the group's reads; it is a lock-free ring for one of each.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "failover/packets/saved_buffer.h"
#include "failover/packets/table_sections.h"
#include "failover/packets/table_spacing.h"
#include "foundation/thread/block_ring.h"
#include "ts/packet/ts_header.h"
#include "wire/byte_reader.h"

namespace ulvo {

struct arrival_note {
  std::uint64_t order = 0;  // The record's arrival_order.
  std::uint64_t fingerprint = 0;
  // The three flags share the arrival time's word: the group keeps many thousands of notes for each member, and a
  // time in milliseconds needs far fewer than 61 bits. Fields of one size, which every compiler packs together.
  std::int64_t arrival_ms : 61 = 0;
  // Its member lost something since the datagram before it that told a place.
  std::uint64_t lost_before : 1 = 0;
  std::uint64_t breaks_continuity : 1 = 0;  // As the record's.
  // Its member delivered more than stuffing since the datagram before it that told a place: filler data.
  std::uint64_t filler_before : 1 = 0;
};
static_assert(sizeof(arrival_note) == 24);

class arrival_log {
 public:
  explicit arrival_log(std::size_t capacity) : capacity_(capacity), notes_(capacity) {}

  // Notes for the longest that the group's last check places a member by, at the stream's highest bitrate.
  std::size_t capacity() const { return capacity_; }

  // For the producer, with the record before it is queued, which keeps what was read of its datagram, unless that
  // was read already, and where its member last lost something. A note that finds the ring full is lost: the reader
  // has not come for longer than the ring holds. `tables` is what its member's classifier read of the datagram's
  // tables where it went through its packets; the log reads them itself otherwise.
  void note(saved_buffer& record, const table_reading* tables = nullptr);

  // The arrival order of the latest datagram that its member received after a loss, 0 before any; the reader may
  // see it late, never early.
  std::uint64_t last_after_loss() const { return last_after_loss_.load(std::memory_order_acquire); }

  // For the producer: the datagram of that arrival order was handed over out of its place, as a replay of one
  // delivered before is: its continuity counters broke with the datagram before it, and the next went on from that
  // one; or it carried a PCR that the stream carried before, and the next went on from before it.
  // The latest few such orders are kept, which is more than come within a window; the reader may see one late.
  void note_out_of_place(std::uint64_t order) {
    out_of_place_[out_of_place_noted_++ % out_of_place_.size()].store(order, std::memory_order_release);
    latest_out_of_place_.store(order, std::memory_order_release);
  }
  // For the producer: that one was not out of its place after all.
  void withdraw_out_of_place(std::uint64_t order) {
    for (std::atomic<std::uint64_t>& noted : out_of_place_) {
      if (noted.load(std::memory_order_relaxed) == order) noted.store(0, std::memory_order_release);
    }
  }
  // Asked of nearly every datagram, which mostly came after the latest such one.
  bool was_out_of_place(std::uint64_t order) const {
    if (order > latest_out_of_place_.load(std::memory_order_acquire)) return false;
    return std::ranges::any_of(out_of_place_, [&](const std::atomic<std::uint64_t>& noted) {
      return noted.load(std::memory_order_acquire) == order;
    });
  }

  // Whether the datagram of that arrival order was a table's copy that came far inside the spacing of its copies, as
  // the next in its time showed, which the member delivered with the very same bytes: one handed over again (see
  // table_spacing.h). The latest few are kept; the reader may see one late. Asked of nearly every datagram.
  bool table_copy_out_of_time(std::uint64_t order) const {
    if (order > latest_out_of_time_.load(std::memory_order_acquire)) return false;
    return std::ranges::any_of(out_of_time_, [&](const std::atomic<std::uint64_t>& noted) {
      return noted.load(std::memory_order_acquire) == order;
    });
  }

  // For the producer: the datagram of order `later` broke the counter of a PID that the one of order `earlier`
  // carried last, with nothing that carried its PIDs between, and goes on from before that one, whose own counters
  // went on, or were the first of that PID since a loss: the stream went on from either, and one of the two may be
  // out of its place, as a replay of one delivered before is. The counters cannot tell which; their bytes may. The
  // latest few such pairs are kept.
  void note_broken_by(std::uint64_t earlier, std::uint64_t later) {
    if (later > earlier) broken_by_.note(earlier, later - earlier);
  }
  // The order of the datagram that so broke with the one of that order, 0 where none did. Rarely asked.
  std::uint64_t broken_by(std::uint64_t earlier) const {
    const std::uint64_t apart = broken_by_.apart_from(earlier);
    return apart == 0 ? 0 : earlier + apart;
  }

  // For the producer: the datagram of order `later`, noted out of its place, has the very bytes and counters of the
  // one of order `earlier`, which came right before it but for other PIDs. One of the two is a copy handed over again,
  // and nothing its member delivered tells which. The latest few such pairs are kept.
  void note_same_bytes(std::uint64_t earlier, std::uint64_t later) {
    if (later > earlier) same_bytes_.note(later, later - earlier);
  }
  // The order of the one that the datagram of that order has the same bytes as, as above; 0 where none. Rarely asked.
  std::uint64_t same_bytes_as(std::uint64_t later) const {
    const std::uint64_t apart = same_bytes_.apart_from(later);
    return apart == 0 ? 0 : later - apart;
  }

  // For the reader, ahead of take_all: asks the processor for what it will read first. Changes nothing.
  [[gnu::always_inline]] void prefetch() const { notes_.prefetch_front(); }

  // For the reader: calls `look` with the notes that take_all would take next, at most `most` of them, and leaves them.
  template <typename Look>
  void look_ahead(std::size_t most, Look look) const {
    notes_.look_ahead(most, look);
  }

  // For the reader, oldest first.
  template <typename Take>
  void take_all(Take take) {
    for (std::size_t left = notes_.read_available(); left > 0; --left) {
      take(notes_.front());
      notes_.pop();
    }
  }

 private:
  std::size_t capacity_;
  std::atomic<std::uint64_t> last_after_loss_{0};
  std::array<std::atomic<std::uint64_t>, 32> out_of_place_{};
  std::atomic<std::uint64_t> latest_out_of_place_{0};
  std::size_t out_of_place_noted_ = 0;  // The producer's.
  // The latest few pairs of orders, each kept by one of its two orders and how far the other lies from it.
  class order_pairs {
   public:
    // For the producer: keeps the pair where both fit, in place of the oldest once all are taken.
    void note(std::uint64_t kept_by, std::uint64_t apart) {
      if (apart == 0 || apart > farthest || kept_by > highest_order) return;
      pairs_[noted_++ % pairs_.size()].store(kept_by << shift | apart, std::memory_order_release);
    }
    // How far the other order of the pair kept by that one lies from it, 0 where none is kept.
    std::uint64_t apart_from(std::uint64_t kept_by) const {
      for (const std::atomic<std::uint64_t>& noted : pairs_) {
        const std::uint64_t pair = noted.load(std::memory_order_acquire);
        if (pair != 0 && pair >> shift == kept_by) return pair & farthest;
      }
      return 0;
    }

   private:
    // Each pair in one word, that the reader never sees half written: the order that keeps it above, how far the
    // other lies below.
    static constexpr unsigned shift = 16;
    static constexpr std::uint64_t farthest = (std::uint64_t{1} << shift) - 1;
    static constexpr std::uint64_t highest_order = ~std::uint64_t{0} >> shift;
    std::array<std::atomic<std::uint64_t>, 8> pairs_{};
    std::size_t noted_ = 0;  // The producer's.
  };
  order_pairs broken_by_;               // Kept by the earlier order.
  order_pairs same_bytes_;              // Kept by the later order.
  std::uint64_t last_loss_noted_ = 0;   // The producer's own copy.
  bool filler_since_place_ = false;     // The producer's: for the next note.
  std::uint64_t last_place_order_ = 0;  // The producer's: of the latest that told a place.
  table_spacing spacing_;               // The producer's.
  std::array<std::atomic<std::uint64_t>, 8> out_of_time_{};
  std::atomic<std::uint64_t> latest_out_of_time_{0};
  std::size_t out_of_time_noted_ = 0;  // The producer's.
  // Blocks of it are taken as it fills: the reader mostly comes every pass, and the room is for a long absence.
  block_ring<arrival_note, 1024> notes_;
};

// Whether the datagram tells a place in its stream by its bytes: it holds a packet that is neither stuffing nor filler
// data.
bool tells_place(byte_view datagram);

// Filler data: its payload is all 0xFF, and it comes back byte for byte once its continuity counter has gone round.
inline bool is_filler_packet(const std::uint8_t* packet) {
  return ts_get_adaptation_field_control(packet) == ts_control_payload &&
         std::all_of(packet + ts_header_size, packet + ts_packet_size,
                     [](std::uint8_t byte) { return byte == ts_stuffing_byte; });
}

// Whether a packet of that PID in the datagram carries content of its own: a PCR, or a payload that is more than the
// 0xFF bytes of filler data, with or without the start of the unit that holds them (00 00 01 0C, maybe after another
// zero) or the 0x80 that ends it. Filler comes back byte for byte; video and sound, and the clock that times them,
// come again only where the stream loops, even in a packet that carries the PCR alone.
bool carries_content_of(byte_view datagram, std::uint16_t pid);

// A quick 64-bit fingerprint of the bytes. Two different datagrams of one stream share it practically never.
std::uint64_t place_fingerprint(byte_view datagram);

// Half of it, which tells a datagram from the few that it is compared with as well: the datagrams about one place.
constexpr std::uint32_t place_tag(std::uint64_t fingerprint) { return static_cast<std::uint32_t>(fingerprint); }

}  // namespace ulvo
