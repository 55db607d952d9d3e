// The record that carries one packet from a member of a failover group, through its level, to the group's output.
// Copies share the packet's bytes. A record is used by one thread at a time.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "failover/packets/member_rate.h"
#include "failover/packets/packet_marks.h"
#include "failover/packets/table_sections.h"
#include "foundation/buffer/buffer_ptr.h"
#include "foundation/code_layout.h"
#include "ts/packet/ts_header.h"

namespace ulvo {

// What the producer knows of a packet.
struct member_packet {
  buffer_ptr compressed;  // The native packet as received, where it is kept.
  buffer_ptr raw_data;    // The decoded datagram.
  std::uint32_t sequence = 0;
  std::uint32_t delivery_word = 0;  // Handed on as the delivery's time stamp.
  std::int64_t send_time = 0;       // By now_90khz.
  bool pass_through = false;        // Otherwise the group forms a native packet when `compressed` is empty.
};

// Counts the objects of a type that are alive, copies included, so that the debug log shows a leak.
template <typename Counted>
class live_objects {
 public:
  live_objects() noexcept { count_.fetch_add(1, std::memory_order_relaxed); }
  live_objects(const live_objects& /*other*/) noexcept : live_objects() {}
  live_objects& operator=(const live_objects&) = default;
  ~live_objects() { count_.fetch_sub(1, std::memory_order_relaxed); }

  static std::int64_t s_objects() { return count_.load(std::memory_order_relaxed); }

 private:
  static inline std::atomic<std::int64_t> count_{0};
};

// Stands for a run of the stream's clock that its member cannot tell.
inline constexpr std::int64_t no_known_run = std::numeric_limits<std::int64_t>::min();

struct saved_buffer : member_packet, live_objects<saved_buffer> {
  saved_buffer();
  explicit saved_buffer(member_packet&& packet);
  saved_buffer(const saved_buffer& other);
  saved_buffer& operator=(const saved_buffer&) = default;
  // Out of line: a record is large, and the level moves and ends records in several places of every pass, where each
  // move written inline would take lines of code of its own.
  saved_buffer(saved_buffer&& other) noexcept;
  saved_buffer& operator=(saved_buffer&& other) noexcept;
  ~saved_buffer();

  // Lets go of both buffers.
  void reset();
  // Its member had this packet no later than `later`, which follows it in the member's order: where the member's pace
  // gave `later` an earlier time than this one, as where its thread starved and it handed over all it held at once,
  // the first packets of which no mark placed, this one was held at least as long. Keeps the time it came.
  void held_no_later_than(const saved_buffer& later);
  // Goes out no earlier than `later`, which follows it in its member's order, and no later than its member handed it
  // over. Keeps the time it came.
  void held_no_earlier_than(const saved_buffer& later);
  // The same, for a time that its member had it no earlier than, by now_ms.
  void held_no_earlier_than(std::int64_t time_ms);

  // The decoded datagram, or the packet as received when there is none.
  const buffer_ptr& content() const { return raw_data ? raw_data : compressed; }
  std::string_view source_name() const { return source != nullptr ? *source : std::string_view(); }
  std::int64_t age_ms(std::int64_t now) const { return now - report_time; }
  std::int64_t arrival_at_fastest_ms() const { return report_time - lateness_ms; }
  // The latest that its member can have had it where the level dated it so; `otherwise` where nothing bounds it.
  std::int64_t had_no_later_than_ms(std::int64_t otherwise) const {
    return dated_by_hand_over ? std::min(report_time, otherwise) : otherwise;
  }
  // When the packet after which its run of the stream's clock began reached the fastest member, by a member that
  // lateness_ms behind it; no_known_run where its member cannot tell.
  std::int64_t run_after_at_fastest_ms(std::int64_t lateness_ms) const {
    return run_after_ms == no_known_run ? no_known_run : run_after_ms - lateness_ms;
  }

  // Its member read it as filler data (see is_filler_data in stream_position.h) that holds more than null packets:
  // it tells no place by its bytes, which come round a few datagrams on. False where its member did not read it. In
  // the room that the packet's fields leave.
  bool filler_data = false;
  // For a packet that its level's method left unclassified, taken with the start of its streak where its member lost
  // nothing up to the packet that ends the streak (see streak_ended_by): where it is the last of those taken that
  // holds more than null packets, and its member holds nothing else but null packets before that end, how far that
  // end lies after it in its member's order; 0 otherwise, and where it lies farther than this holds. What the member
  // delivered of the streak as filler data lies at or before this one. Beside the flag above, in the same room.
  std::uint8_t streak_end_after = 0;
  // The level dated it by the rest of the run of the clock that its member handed over with it (see held_ms): its
  // report_time is then the latest that its member can have had it, and so that of all its member delivered before it.
  // In the room that the packet's fields leave.
  bool dated_by_hand_over = false;
  std::int64_t report_time = 0;  // When the packet arrived, by now_ms.
  // Right after the time, as the level reads both of nearly every record in its queues, and little else of most: they
  // share a line of the cache.
  packet_marks marks;
  // Where its member held it (see arrival_pace.h), report_time is the earliest that the member could have had it,
  // and it came this much later: the member had it at some time between. Where it came in a run of the clock that its
  // member handed over at once, which the level bounded (candidate_queue::handed_over_by_ms), report_time is that
  // bound, the latest that the member can have had it.
  std::int64_t held_ms = 0;
  // How much later than the fastest member its member receives, as its level knew when it sent the packet.
  std::int64_t lateness_ms = 0;
  // Its member's arrival_pace::stream_lead_ms as of this packet.
  std::int64_t stream_lead_ms = 0;
  // Of a packet with a content mark: where its member's marks last jumped back, in the member's own order and with
  // nothing lost since, the report_time of the member's packet before that jump. The packet lies in the run of the
  // clock that began there, however late its member handed it over. no_known_run otherwise.
  std::int64_t run_after_ms = no_known_run;
  std::uint64_t arrival_order = 0;  // Counts the packets of its member, from 1.
  // The arrival order of the latest packet of its member, up to this one, that came right after a loss; 0 before
  // any. Its member lost nothing between that one and this, whatever it received after.
  std::uint64_t last_after_loss = 0;
  // Stitching gave it a mark that keeps the order of what it sent, which need not be the packet's own.
  bool mark_guessed = false;
  // What its member's arrival log read of the datagram, which the group's last check would otherwise read again
  // from all its bytes: whether it tells a place, and then its fingerprint (see arrival_log.h).
  bool place_read = false;
  bool tells_place = false;
  // Of the latest datagram before it that its member delivered and that tells a place: the place_tag of its
  // fingerprint, 0 before any; and whether its member lost anything since that one, up to this. Without a loss,
  // nothing that tells a place lies between the two in the stream. They fill what the fields around them leave.
  bool lost_since_previous_place = false;
  // Its continuity counters do not follow those of its member's datagram before it, though nothing was lost between:
  // as where its member hands over again one that it delivered before, or where the stream starts again.
  bool breaks_continuity = false;
  // Its counters went on from before its member's datagram before it, or the one before that where the one between
  // carried none of its PIDs, which was taken for out of its place: unless this one is, and went on from there by
  // chance.
  bool takes_previous_out_of_place = false;
  // Its member delivered more than stuffing, as filler data, between the datagram before it that told a place and
  // this one: as its arrival log read them.
  bool filler_since_previous_place = false;
  // How long after its member's hand-over before the one that brought it this one came, before any pace, up to
  // 255 ms; 0 in its member's first. A member that hands over in clumps may have had any of a clump at any time since
  // the clump before, which may lie before a streak that the clump opens.
  std::uint8_t came_after_hand_over_ms = 0;
  // The PID that carries its program's clock, as its member last read the tables, and the null PID before: that of
  // the program's video or sound, whose content, unlike tables and filler data, comes again only where the stream
  // loops; and the PID of its first sound, or the null PID, for the clock's PID may be the video's alone. They fill
  // what the flags before them leave.
  std::uint16_t clock_pid = ts_null_pid;
  std::uint16_t sound_pid = ts_null_pid;
  std::uint32_t previous_place = 0;
  std::uint64_t fingerprint = 0;
  // The PIDs whose sections it starts, as its member's log reads them of a datagram that tells a place.
  table_sections sections;
  // The stream's rate as its member's own runs told it up to this datagram, in the room that the sections leave.
  member_rate::packed rate_told{};
  member_rate rate_by_member() const { return member_rate::unpack(rate_told); }
  bool knows_rate_by_member() const { return member_rate::is_known(rate_told); }
  void tell_rate_by_member(member_rate rate) { rate_told = member_rate::pack(rate); }
  // Whether the datagram surely holds more than null packets, as its member's read of it tells without going through
  // its packets again: it told a place, so one of its whole packets is neither null nor filler data, and it begins
  // with a sync byte, so it has no RTP header and at least one whole packet. False leaves it open.
  bool surely_more_than_stuffing() const {
    if (!place_read || !tells_place) return false;
    const byte_view datagram = raw_data.bytes();
    return datagram.size() >= ts_packet_size && datagram[0] == ts_sync_byte;
  }
  // Whether its marks tell its own place in the stream.
  bool is_placed() const { return marks.is_classified() && !mark_guessed; }
  // Whether its time tells when its member had it. Not where no mark placed it and its member handed it over, unheld
  // by its pace, after a pause longer than its clumps note: a member whose thread starved right after a loss of its own
  // has no mark to pace what it held by, and hands all of it over at once, long after it had the first.
  bool time_tells_arrival() const { return !handed_over_unheld_after_pause() || is_placed(); }
  // Whether its member handed it over unheld by its pace, after a pause longer than its clumps note: its time is then
  // when it was handed over, no sooner than when its member had it, whether or not a mark placed it.
  bool handed_over_unheld_after_pause() const {
    return held_ms == 0 && came_after_hand_over_ms == std::numeric_limits<std::uint8_t>::max();
  }
  // For a packet that its level's method left unclassified: the marks of the packet that ended its member's streak,
  // where that had come when the level took the streak, all of it; or, beside `precedes`, where the level took only
  // the start of the streak, but that member lost nothing from its first to that end, and nothing without a mark had
  // gone out since the last placed packet sent.
  packet_marks streak_ended_by;
  // For such a packet too: the marks of a packet after it in its member's own order, where stitching saw one. It lies
  // before that one in the stream, but alone this tells nothing of what lies between the two.
  packet_marks precedes;
  // The component id of the member that received it. The group owns the text and keeps it as long as it lives.
  const std::string* source = nullptr;
};

// The level's passes go through many records: the rate lies in the room that the sections leave, not after them.
static_assert(sizeof(void*) != 8 || sizeof(saved_buffer) == 232);

using saved_buffer_list = std::vector<saved_buffer>;

// How a member's lateness behind the fastest one, as last measured, moves with its stream lead (see saved_buffer). A
// member that catches up hands over what its path held faster than the stream runs, and each such packet reached the
// fastest member less long before it than the lateness measured says: by as much as the lead grew since it was
// measured. Smaller growths leave the lateness as measured: they are the jitter of its path and the drift of the stream
// against its clock, or lie within what the measure itself may be off by as the member begins to catch up, which would
// let its first packets go out ahead of what the fastest member still has to place.
// Where the lead grew as much between the measure before and the last one, the member caught up in between, and the
// packets it still holds from before that count by the measure before: the last one was taken while it caught up and
// lags behind it, and would make them seem to have reached the fastest member long after they did.
struct member_lateness {
  static constexpr std::int64_t caught_up_beyond_ms = 200;

  // A measure of the lateness and the stream lead when it was taken.
  struct measure {
    std::int64_t lateness_ms = 0;
    std::int64_t lead_ms = 0;
  };

  // The lateness of `packet`, where the last measure found `measured_ms`. Asked only while the member may have caught
  // up, and out of line, for the group asks a packet's lateness in many places of a pass, which would each inline it.
  ULVO_RARELY_RUN [[gnu::pure]] std::int64_t of(const saved_buffer& packet, std::int64_t measured_ms) const;
  static std::int64_t by(const measure& taken, const saved_buffer& packet) {
    const std::int64_t caught_up_ms = packet.stream_lead_ms - taken.lead_ms;
    return caught_up_ms > caught_up_beyond_ms ? std::max<std::int64_t>(taken.lateness_ms - caught_up_ms, 0)
                                              : taken.lateness_ms;
  }

  // The stream lead when the lateness was last measured.
  std::int64_t lead_then_ms = 0;
  // False where no packet of the member has led by more than caught_up_beyond_ms since, nor the member caught up
  // between the last two measures: its lateness is then the one measured, and needs no look at each packet.
  bool may_have_caught_up = false;
  // The measure before the last one, where the lead grew by more than caught_up_beyond_ms from it to the last one.
  std::optional<measure> caught_up_since;
};

struct saved_buffer_with_hash : live_objects<saved_buffer_with_hash> {
  explicit saved_buffer_with_hash(saved_buffer saved);
  saved_buffer_with_hash(saved_buffer_with_hash&&) = default;
  saved_buffer_with_hash& operator=(saved_buffer_with_hash&&) = default;
  ~saved_buffer_with_hash();

  saved_buffer record;
  std::uint64_t hash;  // Of the decoded datagram; that of the null datagram for any of null packets alone.
};

// Whether the PCR that its content mark counts from came in the datagram itself.
bool carries_own_pcr(const saved_buffer& record);

}  // namespace ulvo
