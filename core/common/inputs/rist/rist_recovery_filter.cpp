/*
 * Fits the general recovery filter to RIST: the overrides tell it which packets were resent, what
 * stamp they carry and how to renumber them. Requests are built in place in the packet given to
 * the builder, and flush_requests then sets that packet's size. Repeated requests back off up to a
 * ceiling.
 */
#include "inputs/rist/rist_recovery_filter.h"

#include <algorithm>
#include <memory>

#include "foundation/system/random.h"
#include "foundation/time/clock.h"
#include "inputs/rist/rist_reorder_filter_helper.h"

namespace ulvo {
namespace {

// rist_source sets the interval from its round trip estimate right after building the filter.
constexpr std::uint32_t initial_interval_ms = 50;
// Drops the timestamp's top bit, so stamps wrap at 2^31: 0x80000005 becomes 5.
constexpr std::uint32_t stamp_mask = 0x7FFF'FFFF;

constexpr std::int64_t back_off_step_ms = 20;
constexpr std::int64_t max_back_off_ms = 1000;
constexpr int spread_ticks = 20 * ticks_90khz_per_ms;

}  // namespace

rist_recovery_filter::rist_recovery_filter(recovery_filter_handler* handler, const rist_recovery_settings& settings)
    : recovery_filter(handler,
                      {.packet_rate = settings.packet_rate,
                       .max_latency_ms = settings.latency_ms,
                       .interval_ms = initial_interval_ms,
                       .skip_fec_wait = true,
                       .max_packet_size = settings.max_packet_size},
                      std::make_unique<rtp_sequencer>()),
      builder_(settings.sender_ssrc, settings.media_ssrc) {
  halve_credit();
}

recovery_filter::packet_kind rist_recovery_filter::classify(byte_view packet) const {
  return is_rist_primary(packet) ? packet_kind::data : packet_kind::retransmitted;
}

std::uint32_t rist_recovery_filter::packet_stamp(byte_view packet) const {
  return rtp_get_timestamp(packet) & stamp_mask;
}

void rist_recovery_filter::renumber_packet(byte_span packet, std::uint32_t sequence) const {
  // The header field has 16 bits, so 65537 is written as 1.
  live_header_write_seq(packet, static_cast<std::uint16_t>(sequence));
}

std::uint32_t rist_recovery_filter::flush_requests(const buffer_ptr& packet, std::int32_t /*credit*/) {
  const std::uint32_t requested = builder_.count();
  packet.set_size(builder_.byte_size());
  builder_.finish();
  return requested;
}

// The random spread keeps the repeats for one burst of losses from falling due together.
std::int64_t rist_recovery_filter::schedule_next_request(const request_entry& entry, std::int64_t /*now*/,
                                                         std::int32_t /*time_left_ms*/, std::int64_t default_next) {
  // A count of 3 adds 60 ms to the default time; from 50 on the addition stays at 1000 ms, before
  // the spread of less than 20 ms.
  const std::int64_t back_off_ms = std::min(back_off_step_ms * entry.count, max_back_off_ms);
  return default_next + back_off_ms * ticks_90khz_per_ms + random_in_range(0, spread_ticks - 1);
}

}  // namespace ulvo
