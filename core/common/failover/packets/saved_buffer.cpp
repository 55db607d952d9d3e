/*
 * Keeps a member's packet with the time it was reported and how long it is held, and fingerprints
 * its bytes for matching against copies. The two held_no_... functions shift time between
 * report_time and held_ms while their sum stays the same. The rest picks the lateness that applies
 * to a packet and tells whether a datagram holds the PCR its mark counts from.
 */
#include "failover/packets/saved_buffer.h"

#include <algorithm>
#include <utility>

#include "failover/packets/datagram_hash.h"
#include "failover/packets/datagrams.h"
#include "foundation/code_layout.h"
#include "foundation/log/log.h"
#include "foundation/time/clock.h"

namespace ulvo {
namespace {

ULVO_RARELY_RUN void log_construction(std::string_view kind, const saved_buffer& record) {
  ULVO_LOG_DEBUG(log_module::failover) << "compound_stream_candidate::saved_buffer::saved_buffer" << kind
                                       << " - s_objects=" << saved_buffer::s_objects()
                                       << " compressed.ref_count=" << record.compressed.use_count()
                                       << " raw_data.ref_count=" << record.raw_data.use_count()
                                       << " sequence=" << record.sequence;
}

// A datagram of null packets alone is stuffing whatever their number, and looks like every other such datagram: the
// stitcher takes all of them out of an alignment alike, rather than place one by its bytes, which recur datagram
// after datagram.
std::uint64_t fingerprint_of(byte_view datagram) {
  const auto packets = ts_packets(datagram);
  // The packets are read from the first byte, so a datagram behind an RTP header is hashed whole,
  // header included. all_of holds for an empty range, hence the check that there is a packet at
  // all.
  const bool stuffing =
      rtp_ts_payload_offset(datagram) == 0 && packets.begin() != packets.end() &&
      std::ranges::all_of(packets, [](const std::uint8_t* packet) { return ts_get_pid(packet) == ts_null_pid; });
  return stuffing ? null_datagram_hash() : datagram_hash(datagram);
}

}  // namespace

saved_buffer::saved_buffer() {
  ULVO_LOG_DEBUG(log_module::failover) << "compound_stream_candidate::saved_buffer::saved_buffer(blank) - s_objects="
                                       << s_objects();
}

// Every packet of every member comes through here.
ULVO_HOT saved_buffer::saved_buffer(member_packet&& packet) : member_packet(std::move(packet)), report_time(now_ms()) {
  // A zero time is only logged; the record is built and used all the same.
  if (report_time == 0) [[unlikely]] {
    ULVO_LOG_ERROR(log_module::general)
        << "compound_stream_candidate::saved_buffer::saved_buffer - report time is zero";
  }
  if (log_is_debug(log_module::failover)) log_construction("", *this);
}

ULVO_HOT saved_buffer::saved_buffer(saved_buffer&& other) noexcept = default;

ULVO_HOT saved_buffer& saved_buffer::operator=(saved_buffer&& other) noexcept = default;

ULVO_HOT saved_buffer::~saved_buffer() = default;

saved_buffer::saved_buffer(const saved_buffer& other) = default;

// Gives up both buffer references but leaves marks, times and sequence as they were.
void saved_buffer::reset() {
  compressed.reset();
  raw_data.reset();
  ULVO_LOG_DEBUG(log_module::failover) << "compound_stream_candidate::saved_buffer::reset() - objects=" << s_objects();
}

// Reported at 1000 and held 20, against a later packet reported at 990, it becomes 990 and 30: the
// sum stays 1020. Where nothing moves, dated_by_hand_over keeps its value too.
void saved_buffer::held_no_later_than(const saved_buffer& later) {
  if (later.report_time >= report_time) return;
  held_ms += report_time - later.report_time;
  report_time = later.report_time;
  dated_by_hand_over = false;
}

void saved_buffer::held_no_earlier_than(const saved_buffer& later) { held_no_earlier_than(later.report_time); }

void saved_buffer::held_no_earlier_than(std::int64_t time_ms) {
  // The report time may not pass the end of the hold: 1000 held 20, asked for 1050, becomes 1020
  // held 0. A negative held_ms counts as 0 here, so such a record does not move.
  const std::int64_t earliest_ms = std::min(time_ms, report_time + std::max<std::int64_t>(held_ms, 0));
  if (earliest_ms <= report_time) return;
  held_ms -= earliest_ms - report_time;
  report_time = earliest_ms;
  dated_by_hand_over = false;
}

// The hash reads `record`, since `saved` has been moved from by then; `record` must therefore be
// declared before `hash`.
saved_buffer_with_hash::saved_buffer_with_hash(saved_buffer saved)
    : record(std::move(saved)), hash(fingerprint_of(record.raw_data.bytes())) {
  ULVO_LOG_DEBUG(log_module::failover) << "saved_buffer_with_hash::saved_buffer_with_hash - objects count="
                                       << saved_buffer::s_objects();
}

saved_buffer_with_hash::~saved_buffer_with_hash() {
  ULVO_LOG_DEBUG(log_module::failover) << "saved_buffer_with_hash::~saved_buffer_with_hash - objects count="
                                       << saved_buffer::s_objects();
}

std::int64_t member_lateness::of(const saved_buffer& packet, std::int64_t measured_ms) const {
  // Once the packet's lead has fallen more than caught_up_beyond_ms below lead_then_ms, the
  // lateness kept in caught_up_since replaces the measured one.
  if (caught_up_since && packet.stream_lead_ms - lead_then_ms < -caught_up_beyond_ms)
    return by(*caught_up_since, packet);
  return by({.lateness_ms = measured_ms, .lead_ms = lead_then_ms}, packet);
}

bool carries_own_pcr(const saved_buffer& record) {
  constexpr classification_method method = classification_method::ts_content;
  // The remainder of a content mark is its bytes since the PCR. In a datagram of 1316 bytes a
  // remainder of 1128 still leaves room for a packet of 188; 1316 does not. The buffer is tested
  // before its size is read.
  return record.is_placed() && record.marks.is_classified_by(method) && record.raw_data &&
         record.marks[method] % marks_per_pcr_tick + ts_packet_size <= record.raw_data.bytes().size();
}

}  // namespace ulvo
