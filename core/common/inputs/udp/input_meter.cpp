/*
 * Turns running counters into totals, rates and alerts for one interval at a time. `measure`
 * closes the interval by subtracting the counts saved at its start, then fills the report from the
 * differences; between intervals it returns the previous report unchanged. Losses are followed in
 * two forms, before repair and after it. The order within `measure` matters, because the loss of
 * an interval is found by comparing with the total reported last.
 */
#include "inputs/udp/input_meter.h"

#include "foundation/time/clock.h"
#include "inputs/udp/ts_udp_settings.h"
#include "sources/data_source.h"

namespace ulvo {
namespace {

constexpr std::int64_t min_interval_ms = 1000;
// 100% in thousandths of a percent.
constexpr std::uint64_t millipercent = 100'000;
constexpr std::uint64_t bits_per_byte = 8;

// The counts of a new FEC receiver start over.
std::uint64_t growth(std::uint64_t now, std::uint64_t before) { return now > before ? now - before : 0; }

// The interval must not be zero, which `measure` ensures by waiting for at least a second. 1500
// packets in 1200 ms give 1250.
std::uint64_t per_second(std::uint64_t amount, std::uint64_t interval_ms) {
  return amount * ms_per_second / interval_ms;
}

std::uint32_t narrowed(std::uint64_t value) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, UINT32_MAX));
}

}  // namespace

void input_meter::start_once() {
  // Later calls leave the start alone, so this may be called for each packet.
  if (!interval_start_ms_) interval_start_ms_ = now_ms();
}

const source_statistics& input_meter::measure(std::uint32_t jitter_ms, const pro_mpeg_statistics* fec) {
  const std::int64_t now = now_ms();
  if (!interval_start_ms_ || now - *interval_start_ms_ < min_interval_ms) return reported_;

  // Without a FEC receiver the base becomes zero, so a later receiver is counted from its
  // beginning.
  const interval last = close_interval(now, fec ? *fec : pro_mpeg_statistics{});
  reported_.receive.jitter_ms = jitter_ms;
  report_traffic(last);
  // With FEC the loss before repair comes from its receiver; otherwise the source's own count
  // serves for both forms.
  report_losses(last, fec ? fec->lost : counters_.lost);
  if (fec) report_fec(last, *fec);
  if (raises_alerts_) update_alerts(last);
  return reported_;
}

void input_meter::reset() {
  // Counters and base are set alike, so the next interval starts from no growth and the
  // subtractions cannot go below zero.
  counters_ = at_start_ = {.restarts = counters_.restarts};
  over_bitrate_drops_ = 0;
  fec_at_start_ = {};
  interval_start_ms_ = now_ms();

  receive_statistics& receive = reported_.receive;
  // `skipped` is the base for the next loss, so it has to go back to zero with the counters. The
  // rates keep their values until the next measurement.
  receive.packets = receive.bytes = receive.skipped = receive.overflow_discards = 0;
  reported_.recovery.lost = 0;
  reported_.fec.packets = reported_.fec.recovered = 0;
}

input_meter::interval input_meter::close_interval(std::int64_t now, const pro_mpeg_statistics& fec) {
  // The source's own counters are subtracted directly, which relies on their going back only in
  // `reset`. The FEC counts need `growth`, as the receiver behind them can be replaced.
  const interval last{.length_ms = static_cast<std::uint64_t>(now - *interval_start_ms_),
                      .added = {.packets = counters_.packets - at_start_.packets,
                                .bytes = counters_.bytes - at_start_.bytes,
                                .retransmitted = counters_.retransmitted - at_start_.retransmitted,
                                .control = counters_.control - at_start_.control,
                                .lost = counters_.lost - at_start_.lost},
                      .fec_added = {.fec_bytes = growth(fec.fec_bytes, fec_at_start_.fec_bytes),
                                    .fec_packets = growth(fec.fec_packets, fec_at_start_.fec_packets)}};
  // The interval ends at the actual time, not after a nominal second, so no time is lost when
  // `measure` is called late.
  interval_start_ms_ = now;
  at_start_ = counters_;
  fec_at_start_ = fec;
  return last;
}

void input_meter::report_traffic(const interval& last) {
  // Without RTCP nothing is delivered, so the stream must not look alive.
  const bool dead = source_.get_error_code() == data_error::no_rtcp_packets;
  receive_statistics& receive = reported_.receive;
  receive.packets = dead ? 0 : counters_.packets;
  receive.bytes = dead ? 0 : counters_.bytes;
  receive.packet_rate = dead ? 0 : narrowed(per_second(last.added.packets, last.length_ms));
  receive.bit_rate = dead ? 0 : narrowed(per_second(last.added.bytes * bits_per_byte, last.length_ms));
  receive.overflow_discards = over_bitrate_drops_;
}

void input_meter::report_losses(const interval& last, std::uint64_t lost_on_the_way) {
  receive_statistics& receive = reported_.receive;
  // Has to be computed before `skipped` is overwritten below. If the new total is smaller than the
  // one last reported, the loss is 0.
  const std::uint64_t lost = growth(lost_on_the_way, receive.skipped);
  // The parity that arrived is among the packets, and what FEC rebuilt is not: so it is parity that comes off, to
  // leave the media packets that were sent.
  const std::uint64_t sent =
      lost + growth(last.added.packets, last.fec_added.fec_packets + last.added.retransmitted + last.added.control);
  // With 1000 packets in, of which 100 parity, 5 retransmitted and 5 control, 890 remain. If 10
  // were lost, 900 were sent, and the result is 10 * 100000 / 900 = 1111, or 1.111%.
  receive.loss_millipercent = sent == 0 ? 0 : narrowed(lost * millipercent / sent);
  receive.skipped = lost_on_the_way;
  // The highest total so far, which outlives a reset.
  receive.late_peak = std::max(receive.late_peak, lost_on_the_way);
  reported_.recovery.lost = counters_.lost;
}

void input_meter::report_fec(const interval& last, const pro_mpeg_statistics& fec) {
  reported_.fec = {.packets = fec.fec_packets,
                   .bit_rate = narrowed(per_second(last.fec_added.fec_bytes * bits_per_byte, last.length_ms)),
                   .packet_rate = narrowed(per_second(last.fec_added.fec_packets, last.length_ms)),
                   .recovered = fec.recovered};
}

void input_meter::update_alerts(const interval& last) {
  // Parity does not count towards the stream's bitrate. The counters are used here and not the
  // report, whose figures are zeroed when RTCP is missing.
  const std::uint64_t media_bytes = growth(last.added.bytes, last.fec_added.fec_bytes);
  const std::uint64_t bitrate = per_second(media_bytes * bits_per_byte, last.length_ms);
  // Widened before multiplying, as the product can exceed 32 bits. 1000 datagrams a second allow
  // 10,528,000 bits a second.
  const std::uint64_t max_bitrate = static_cast<std::uint64_t>(source_.get_max_packet_rate()) * bits_per_datagram;
  source_.update_alert(bitrate > max_bitrate, stream_health::high_bitrate);
  source_.update_alert(bitrate == 0, stream_health::low_bitrate);
  if (!is_rist(source_.get_source_type())) {
    source_.update_alert(last.added.lost > 0, stream_health::unrecovered_packets);
  }
}

}  // namespace ulvo
