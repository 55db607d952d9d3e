/*
 * Decides on each tick which RTCP report goes to which peer, and sends recovery requests to the
 * followed sender. A tick sends a full report when one is due, or else empty ones unless a request
 * went out shortly before. Building a report block also moves the baseline for the next loss
 * figure and restarts the report period, so next_report_block must run once per report sent. With
 * a port set in the settings, everything goes to that port; with 0, to the addresses that RTCP
 * came from.
 */
#include "inputs/rist/rtcp/rtcp_reporter.h"

#include <algorithm>

#include "foundation/log/log.h"
#include "foundation/time/clock.h"
#include "network/udp/addresses.h"

namespace ulvo {
namespace {

constexpr std::int64_t full_report_period_ms = 1000;
// Loss is kept in thousandths of a percent, so 10 % is 10000.
constexpr std::int64_t loss_fraction_scale = 100'000;
// A fraction of 1 does not fit the field: it is sent as the largest value, not as 0.
constexpr std::int64_t fraction_lost_scale = 256;
constexpr std::int64_t max_fraction_lost = 255;
constexpr std::int64_t dlsr_units_per_second = 65'536;

// A total that has fallen was reset, and counts from zero.
std::int64_t growth(std::int64_t before, std::int64_t after) { return after >= before ? after - before : after; }

std::int64_t loss_between(const reception_counters& before, const reception_counters& after) {
  const std::int64_t lost = growth(before.lost, after.lost);
  // Repaired and repeated packets are taken off the received ones, so that a packet is not
  // expected twice. With 10 lost, 95 received and 5 of these retransmitted, 100 were expected and
  // the loss is 10 %.
  const std::int64_t expected = lost + growth(before.received, after.received) - growth(before.fec, after.fec) -
                                growth(before.retransmitted, after.retransmitted);
  return expected == 0 ? 0 : lost * loss_fraction_scale / expected;
}

}  // namespace

rtcp_reporter::rtcp_reporter(rtcp_transport& transport, const rtcp_reporter_settings& settings)
    : transport_(transport), settings_(settings), table_(settings.name) {}

void rtcp_reporter::tick(const reception_state& reception, const current_sender& current) {
  const std::int64_t now = now_ms();
  if (is_report_due(reception, now)) {
    send_reports(&reception, current, now);
  } else if (!last_nack_ms_ || now > *last_nack_ms_ + tick_period_ms) {
    send_reports(nullptr, current, now);
  }
  table_.sweep(now);
}

bool rtcp_reporter::is_report_due(const reception_state& reception, std::int64_t now) const {
  // Without media there is nothing to report on, and tick falls back to empty reports.
  if (!reception.media_ssrc || reception.counters.received == 0) return false;
  // The first report is due at once. The time is set where a block is built, so a report stays due
  // while there is no sender to build one for.
  return !last_report_ms_ || now >= *last_report_ms_ + full_report_period_ms;
}

// Without `reception` the reports are empty.
void rtcp_reporter::send_reports(const reception_state* reception, const current_sender& current, std::int64_t now) {
  for (const auto& [endpoint, sender] : table_.senders()) {
    // The fixed destination does not depend on the table entry, so the first entry sends the one
    // report and ends the loop. An empty table sends nothing.
    if (settings_.rtcp_port != 0) {
      const rtcp_report_block block = reception ? next_report_block(*reception, sender, now) : rtcp_report_block{};
      return send_to_fixed_port(make_report(reception ? &block : nullptr), current);
    }
    // The followed sender alone gets the block: a second one in the same tick would find no growth
    // in the counters and show a loss of 0.
    if (endpoint == current.rtcp) {
      const rtcp_report_block block = reception ? next_report_block(*reception, sender, now) : rtcp_report_block{};
      transport_.send_rtcp_to(make_report(reception ? &block : nullptr), endpoint, /*fixed=*/false);
    } else if (current.reaches_others && (!current.destination || same_peer(sender.origin, *current.destination))) {
      transport_.send_rtcp_to(make_report(nullptr), endpoint, /*fixed=*/false);
    }
  }
}

rtcp_report_block rtcp_reporter::next_report_block(const reception_state& reception, const rist_sender& sender,
                                                   std::int64_t now) {
  // The loss must be taken before the baseline moves up to the current counters.
  loss_fraction_ = loss_between(reported_, reception.counters);
  reported_ = reception.counters;
  last_report_ms_ = now;

  // Without a sender report yet, the delay comes out as 0. A report that came 500 ms ago gives 500
  // * 65536 / 1000 = 32768.
  const std::int64_t since_sr_ms = now - sender.last_sr_ms.value_or(now);
  // A loss of 10 % becomes 10000 * 256 / 100000 = 25. The clamp also turns a negative loss into 0,
  // should the expected count fall below zero.
  return {.ssrc = reception.media_ssrc.value_or(0),
          .fraction_lost = static_cast<std::uint8_t>(std::clamp<std::int64_t>(
              loss_fraction_ * fraction_lost_scale / loss_fraction_scale, 0, max_fraction_lost)),
          .cumulative_lost = static_cast<std::int32_t>(reception.counters.lost),
          .extended_highest_seq = reception.extended_highest_seq,
          .jitter = reception.jitter_ms,
          .lsr = sender.lsr,
          .dlsr = static_cast<std::uint32_t>(since_sr_ms * dlsr_units_per_second / ms_per_second)};
}

buffer_ptr rtcp_reporter::make_report(const rtcp_report_block* block) const {
  // Room for a report with a block; an empty one ends 24 bytes earlier, and set_size cuts the
  // buffer to what was written.
  buffer_ptr report = make_buffer(rtcp_empty_opening_size() + rtcp_report_block::size_of);
  byte_writer out(report.room());
  rtcp_write_opening(settings_.ssrc, block, out);
  report.set_size(out.position());
  return report;
}

void rtcp_reporter::send_recovery_request(const buffer_ptr& request, const current_sender& current) {
  // Noted for tick, which then holds back its empty reports.
  last_nack_ms_ = now_ms();
  send_rtcp_packet(request, current);
}

// Only the sender can answer, and it would answer each copy.
void rtcp_reporter::send_rtcp_packet(const buffer_ptr& packet, const current_sender& current) {
  // A fixed port still needs the sender's address, and without one the sender's RTCP must have
  // been heard. If neither route is open, the packet is dropped with a log line.
  if (settings_.rtcp_port != 0 && current.known) return send_to_fixed_port(packet, current);
  if (settings_.rtcp_port == 0 && current.rtcp) {
    transport_.send_rtcp_to(packet, *current.rtcp, /*fixed=*/false);
    return;
  }
  ULVO_LOG_DEBUG(log_module::packets) << "rist_source::send_rtcp_packet - m_has_from=false this=" << this
                                      << " id=" << settings_.name << " senders=" << table_.senders().size();
}

void rtcp_reporter::send_to_fixed_port(const buffer_ptr& packet, const current_sender& current) {
  transport_.send_rtcp_to(packet, {current.address, settings_.rtcp_port}, /*fixed=*/true);
}

}  // namespace ulvo
