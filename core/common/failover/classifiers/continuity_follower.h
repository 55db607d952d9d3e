// Follows the continuity counters of what one member delivered since its last loss, to tell a datagram that breaks
// with the one before it though nothing was lost between, and one that was out of its place: where its member handed
// it over again, or out of order, or filler whose counters break yet end where they were before it. The member's stream
// classifier reads each datagram's packets and hands them on as it goes, so that they are gone through once; on the
// way it notes whether the datagram tells a place and which tables it carries, for the arrival log, and whether it
// starts a unit, for the member's comparator. Used on the member's thread.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include <boost/circular_buffer.hpp>

#include "failover/packets/arrival_log.h"
#include "failover/packets/saved_buffer.h"
#include "failover/packets/table_sections.h"
#include "foundation/code_layout.h"
#include "ts/packet/ts_cc_tracker.h"

namespace ulvo {

class continuity_follower {
 public:
  // Before the datagram's packets are taken. After a loss the counters may go on from anywhere.
  void begin(const saved_buffer& record) {
    current_ = {};
    if (!record.raw_data || !record.raw_data.flag_a()) [[likely]]
      return;
    continuity_.reset();
    previous_order_ = 0;
    earlier_order_ = 0;
    latest_.clear();
  }

  // Each whole packet of the datagram, in turn, without its RTP header. Inline where the classifier reads them.
  [[gnu::always_inline]] void take(const std::uint8_t* packet) {
    const bool synchronised = ts_has_sync_byte(packet);
    current_.lost_sync = current_.lost_sync || !synchronised;
    take(packet, ts_get_pid(packet), synchronised);
  }
  // The same, for a packet whose PID the caller has read, and whose sync byte it has checked unless it says not.
  [[gnu::always_inline]] void take(const std::uint8_t* packet, std::uint16_t pid, bool synchronised = true) {
    current_.packets_seen = true;
    // Null packets carry no counters that count, nor do they tell a place.
    if (pid == ts_null_pid) return;
    if (!current_.tells_place) [[unlikely]]
      current_.tells_place = !is_filler_packet(packet);
    current_.tables.take(packet, pid);
    current_.starts_unit =
        current_.starts_unit || (!current_.lost_sync && ts_get_payload_unit_start(packet) &&
                                 ts_get_adaptation_field_control(packet) != ts_control_adaptation_field);
    current_.counted = true;
    std::optional<std::uint8_t> counter;
    const bool follows = synchronised && continuity_.track_packet_of(packet, pid, counter);
    current_.broken = !follows || current_.broken;
    counters_before& before = current_.before;
    // A PID's packets mostly come in runs, and a datagram carries few PIDs: a plain loop, which the library's search
    // would unroll into many more lines of code.
    if (before.count > 0 && before.counters[before.count - 1].pid == pid) [[likely]]
      return;
    if (before.count == before.counters.size()) return;
    for (std::size_t index = 0; index + 1 < before.count; ++index) {
      if (before.counters[index].pid == pid) return;
    }
    before.counters[before.count++] = {.pid = pid, .counter = counter};
  }

  // Once every packet is taken: sets the record's breaks_continuity, and tells `log` of the datagram before it where
  // that one was out of its place.
  void finish(saved_buffer& record, arrival_log* log);

  // Once every packet is taken, as the datagram's tells_place (see arrival_log.h) has it, which need then not go
  // through them again; nothing where the datagram had no whole packet.
  std::optional<bool> tells_place() const {
    if (!current_.packets_seen) return std::nullopt;
    return current_.tells_place;
  }
  // The same, for what the arrival log reads of its tables; null where it had no whole packet.
  const table_reading* tables() const { return current_.packets_seen ? &current_.tables : nullptr; }
  // The same, for whether one of its packets, before any without a sync byte, starts a unit of a PID other than the
  // null one and carries a payload: the datagrams by which the member's comparator tells its lateness.
  std::optional<bool> starts_unit() const {
    if (!current_.packets_seen) return std::nullopt;
    return current_.starts_unit;
  }

 private:
  struct counter_before {
    std::uint16_t pid = 0;
    std::optional<std::uint8_t> counter;
  };
  // What the counters were before a datagram, PID by PID.
  struct counters_before {
    std::array<counter_before, ts_packets_per_datagram> counters{};
    std::size_t count = 0;
  };

  ts_cc_tracker continuity_;
  // Of the datagram being read.
  struct {
    counters_before before;
    bool broken = false;
    bool counted = false;
    bool packets_seen = false;
    bool tells_place = false;  // One of its packets is neither stuffing nor filler data.
    bool starts_unit = false;
    bool lost_sync = false;  // A packet without a sync byte came: those after it start no unit that counts.
    table_reading tables;
  } current_;
  // Of the latest datagram that carried counters, with its arrival order (0 where there is none to go back to).
  counters_before previous_before_;
  std::uint64_t previous_order_ = 0;
  std::uint64_t previous_fingerprint_ = 0;  // Where it told a place and its member read it; 0 otherwise.
  // Where the latest datagram took the one before it, or the one before that past a datagram of other PIDs, for out of
  // its place, as its counters went on from before that one: the counters as they were right before the latest, where
  // it is the one out of its place and went on by chance, with the arrival orders of both. The next datagram tells
  // which.
  struct either_out_of_place {
    ts_cc_tracker skipping_latest;
    std::uint64_t latest_order = 0;
    std::uint64_t taken_order = 0;
  };
  std::optional<either_out_of_place> either_out_of_place_;
  // Of the datagram before the latest, where the latest carried none of its PIDs, as a table among video does; 0
  // otherwise.
  counters_before earlier_before_;
  std::uint64_t earlier_order_ = 0;
  std::uint64_t earlier_fingerprint_ = 0;  // As previous_fingerprint_; read only where earlier_order_ is not 0.
  // The latest datagrams that carried counters since the last loss or the last one taken for out of its place, newest
  // last, as far back as a table's PID may lie between two of its packets.
  struct counted_datagram {
    counters_before before;
    std::uint64_t order = 0;
    bool broke = false;  // Its counters broke with the datagram before it.
  };
  static constexpr std::size_t datagrams_looked_back = 64;
  boost::circular_buffer<counted_datagram> latest_{datagrams_looked_back};

  // Of a datagram whose counters break though nothing was lost: where it or the one before was out of its place,
  // the record and the log are told so, and true.
  ULVO_RARELY_RUN bool places_break(saved_buffer& record, arrival_log* log);
  // Of the datagram being read, once its packets are taken: each of its PIDs' counters is where it was before it.
  bool leaves_counters_as_they_were() const;
  // None of its PIDs carries content of its own (see carries_content_of), only filler, whole or in part.
  bool carries_filler_alone(byte_view datagram) const;
  // Rarely run, where the counters break and neither the one before nor the one before that was out of its place: the
  // latest datagram that carried the PID whose counter broke was, where its own counters broke with the datagram before
  // it, nothing since carried any of its PIDs, and this one's counters go on from before it, as where sound came
  // between. Where that one's counters went on, either of the two may be out of its place, as where a table's packets
  // come a round of their counters apart, or where that one's counter of the PID was the first since the loss: it
  // tells nothing, and the log is told of the two (see arrival_log::note_broken_by). Otherwise notes that one in
  // `log`, and takes the counters so.
  ULVO_RARELY_RUN bool takes_earlier_out_of_place(const ts_packet_range<const std::uint8_t>& packets,
                                                  std::uint64_t current_order, arrival_log* log);
  static bool shares_a_pid(const counters_before& a, const counters_before& b);
  // The counters as they were before the datagram being read, whose own counters were `current`.
  ts_cc_tracker skipping(const counters_before& current) const;
};

}  // namespace ulvo
