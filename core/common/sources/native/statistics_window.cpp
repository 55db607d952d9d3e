/*
 * Turns a source's running counters into rates, loss, drift and alerts by comparing them with a
 * copy kept from the last window. Arrivals, transits and releases are noted as they happen; update
 * then has the counters refreshed and closes the window if it is long enough. Closing works out
 * its figures against the old copy and only then replaces it. A restart or reset moves the copy
 * too, so that the next window counts from there.
 */
#include "sources/native/statistics_window.h"

#include <algorithm>

#include "foundation/log/log.h"
#include "foundation/saturated.h"
#include "foundation/time/clock.h"
#include "recovery/order/wrapped_distance.h"
#include "recovery/qos_filter.h"
#include "sources/data_source.h"

namespace ulvo {
namespace {

constexpr std::int64_t min_window_ms = 500;
// Losses are held in thousandths of a percent, so this is 100%.
constexpr std::int64_t total_loss_millipercent = 100'000;
constexpr std::int64_t drift_scale = 10'000;
constexpr std::size_t transit_floor_percentile = 10;
// Minutes' worth. It matters only to a source whose windows are never closed.
constexpr std::size_t max_transit_samples = 4096;

constexpr std::int64_t min_stall_check_ms = 10'000;
constexpr std::int64_t stall_margin_ms = 1000;
constexpr int stalled_checks_for_alert = 5;

// Adds half a millisecond before dividing: 44 ticks give 0 ms, 45 give 1.
std::int64_t rounded_ms(std::int64_t ticks) { return (ticks + ticks_90khz_per_ms / 2) / ticks_90khz_per_ms; }

// The count of skipped packets may also fall, when recovery finds that one was only out of place.
std::int64_t growth(std::uint64_t now, std::uint64_t before) {
  // Compared before subtracting, because a counter that fell would wrap the unsigned difference to
  // a huge number.
  return now > before ? static_cast<std::int64_t>(now - before) : 0;
}

// Divides by length_ms, so it must be above 0, which both callers check. For example, 300 packets
// in 1500 ms give 300 * 1000 / 1500 = 200 a second.
void set_rates(receive_statistics& receive, std::uint64_t packets_before, std::uint64_t bytes_before,
               std::int64_t length_ms, std::int64_t now) {
  const auto per_second = [&](std::int64_t amount) {
    return saturated<std::uint32_t>(amount * ms_per_second / length_ms);
  };
  receive.packet_rate = per_second(growth(receive.packets, packets_before));
  receive.bit_rate = per_second(growth(receive.bytes, bytes_before) * 8);
  receive.update_time_90khz = now;
}

}  // namespace

void statistics_window::note_arrival(std::uint32_t timestamp, std::int64_t now) {
  if (window_start_ == 0) {
    window_start_ = stall_check_time_ = now;
    lowest_timestamp_ = highest_timestamp_ = timestamp;
  }
  // Timestamps are compared by signed distance, not by size, so the order holds when they wrap.
  if (stamp_distance(timestamp, highest_timestamp_) > 0) highest_timestamp_ = timestamp;
  if (stamp_distance(timestamp, lowest_timestamp_) < 0) lowest_timestamp_ = timestamp;
  // Closing a window sets this back to 0, so the first packet of the next one sets it again.
  if (first_arrival_ == 0) first_arrival_ = now;
  last_arrival_ = now;
}

void statistics_window::note_transit(std::int32_t transit) {
  // When the list is full, further samples are dropped until a close or restart empties it.
  if (transits_.size() < max_transit_samples) transits_.push_back(transit);
}

void statistics_window::note_unfiltered(std::uint32_t bytes) {
  // Without a starting time, the first rate would be spread over the clock's whole reading since
  // 0.
  if (unfiltered_base_.time_ms == 0) unfiltered_base_.time_ms = now_ms();
  current_.edit([&](source_statistics& counters) {
    ++counters.receive.packets;
    counters.receive.bytes += bytes;
  });
}

void statistics_window::refresh(qos_filter* chain) {
  source_statistics counters = current();
  if (chain != nullptr) {
    const qos_statistics fresh = chain->get_stats();
    assign_reorder_counters(counters.receive, fresh.reorder);
    // A chain that reports no latency leaves the last known figure in place.
    counters.receive.latency_ms = fresh.latency_ms.value_or(counters.receive.latency_ms);
    counters.recovery = fresh.recovery;
    counters.fec = fresh.fec;
    // A chain that was built anew counts from zero.
    if (counters.receive.packets < previous_.receive.packets) previous_ = {};
  } else {
    const std::int64_t now = now_90khz();
    const std::int64_t time_ms = now / ticks_90khz_per_ms;
    // A second call within the same millisecond would divide by 0, so it leaves the rates as they
    // were.
    if (time_ms > unfiltered_base_.time_ms) {
      set_rates(counters.receive, unfiltered_base_.packets, unfiltered_base_.bytes, time_ms - unfiltered_base_.time_ms,
                now);
    }
    unfiltered_base_ = {.time_ms = time_ms, .packets = counters.receive.packets, .bytes = counters.receive.bytes};
  }
  current_.store(counters);
}

void statistics_window::update(std::uint32_t jitter_ms, const std::function<void()>& refresh_counters) {
  const auto publish_timing = [&] {
    const std::uint32_t rtt_ms = remote().connection.rtt_ms;
    current_.edit([&](source_statistics& counters) {
      counters.receive.jitter_ms = jitter_ms;
      counters.receive.rtt_ms = rtt_ms;
    });
  };
  // Done ahead of the early returns, so jitter and round trip are published even when no window
  // can be closed.
  publish_timing();

  if (window_start_ == 0) {
    // Before the first packet, silence counts as low bitrate only when the uptime has reached the
    // latency. With 2 s of uptime and 3000 ms of latency, 2000 >= 3000 is false and the alert
    // stays off.
    source_.update_alert(source_.get_uptime() * ms_per_second >= source_.get_latency(), stream_health::low_bitrate);
    ULVO_LOG_INFO(log_module::packets) << "network_source::update_stats - no data; id=" << source_.get_id();
    return;
  }
  const std::int64_t now = now_90khz();
  const std::int64_t length_ms = rounded_ms(now - window_start_);
  // The first window may close at any length above 0; later ones need 500 ms. A length of 0 must
  // stop here because the rates are divided by it.
  if (length_ms <= 0 || (!is_first_window_ && length_ms < min_window_ms)) {
    ULVO_LOG_INFO(log_module::packets) << "network_source::update_stats - delta_ms < 500; id=" << source_.get_id();
    return;
  }

  // A bonded source learns its round trip from its links only now.
  refresh_counters();
  publish_timing();
  close(now, length_ms);
}

void statistics_window::close(std::int64_t now, std::int64_t length_ms) {
  source_statistics counters = current();
  receive_statistics& receive = counters.receive;
  // The old peak is carried in from the previous copy, so a quiet window does not lower it.
  receive.late_peak = std::max<std::uint64_t>(previous_.receive.late_peak,
                                              growth(previous_.receive.skipped, counters.recovery.not_requested));
  receive.loss_millipercent = loss_millipercent(counters);
  receive.transit_percentile_ms = take_transit_floor_ms();
  receive.clock_drift = clock_drift();
  set_rates(receive, previous_.receive.packets, previous_.receive.bytes, length_ms, now);
  current_.store(counters);
  add_to_extremes(receive.bit_rate);

  // Must come before previous_ is replaced, or the comparison would be of the counters with
  // themselves.
  const bool lost_packets = counters.recovery.lost > previous_.recovery.lost;
  previous_ = counters;
  is_first_window_ = false;
  window_start_ = now;
  first_arrival_ = 0;
  // The next window's sender span starts where this one ended.
  lowest_timestamp_ = highest_timestamp_;

  source_.update_alert(lost_packets, stream_health::unrecovered_packets);
  check_for_stall(now);
}

// The loss on the wire, before recovery: of the packets that the sender sent once, the share that did not come.
std::uint32_t statistics_window::loss_millipercent(const source_statistics& counters) const {
  const std::int64_t packets = growth(counters.receive.packets, previous_.receive.packets);
  const std::int64_t dropped = growth(counters.receive.skipped, previous_.receive.skipped);
  const std::int64_t parity = growth(counters.fec.packets, previous_.fec.packets);
  const std::int64_t resent = growth(counters.recovery.retransmitted, previous_.recovery.retransmitted);

  // Parity and resent packets are not first sendings, so they are taken out. With 1000 received,
  // 20 dropped, 50 parity and 10 resent, 960 were sent, and 20 * 100'000 / 960 = 2083, or about
  // 2.08%.
  const std::int64_t sent = dropped + packets - parity - resent;
  if (sent <= 0) {
    ULVO_LOG_DEBUG(log_module::packets) << "network_source::update_stats - no packet loss. delta_packets=" << packets
                                        << " delta_dropped=" << dropped << " delta_fec=" << parity
                                        << " delta_arq=" << resent << " id=" << source_.get_id();
    return 0;
  }
  const std::int64_t loss = dropped * total_loss_millipercent / sent;
  // Comes about when parity and resent packets outnumber all those received. It is logged, and the
  // figure is returned uncapped.
  if (loss > total_loss_millipercent) {
    ULVO_LOG_DEBUG(log_module::packets)
        << "network_source::update_stats - suspiciously high loss percentage. loss percentx1000=" << loss
        << " dPackets=" << packets << " dDropped=" << dropped << " dFec=" << parity << " dArq=" << resent;
  }
  return static_cast<std::uint32_t>(loss);
}

std::uint32_t statistics_window::take_transit_floor_ms() {
  if (transits_.empty()) return 0;
  // With 40 samples the index is 4, the fifth lowest; with fewer than 10 it is 0, the lowest.
  // nth_element puts just that value in its place and shuffles the others, which does not matter
  // as the list is cleared below.
  const auto floor = transits_.begin() + static_cast<std::ptrdiff_t>(transits_.size() * transit_floor_percentile / 100);
  std::ranges::nth_element(transits_, floor);
  // A negative transit counts as 0, since the result is unsigned.
  const std::int32_t transit = std::max(*floor, 0);
  transits_.clear();
  return static_cast<std::uint32_t>(transit / ticks_90khz_per_ms);
}

std::int16_t statistics_window::clock_drift() const {
  const std::int64_t local_span = last_arrival_ - first_arrival_;
  // No packet came in this window, so last_arrival_ still belongs to an earlier one.
  if (first_arrival_ == 0 || local_span < 0) return 0;
  const std::int64_t sender_span = stamp_distance(highest_timestamp_, lowest_timestamp_);
  // Positive when packets took longer to arrive than their timestamps span. With 900'000 ticks
  // here and 899'100 at the sender, 900 * 10'000 / 900'001 gives 9. The added 1 avoids dividing by
  // 0 when a single packet came.
  const std::int64_t drift = (local_span - sender_span) * drift_scale / (local_span + 1);
  return saturated<std::int16_t>(drift);
}

void statistics_window::check_for_stall(std::int64_t now) {
  // A latency of 3000 ms gives the minimum of 10'000 ms; one of 12'000 ms gives 13'000.
  const std::int64_t patience_ms = std::max(source_.get_latency() + stall_margin_ms, min_stall_check_ms);
  if (rounded_ms(now - stall_check_time_) <= patience_ms) return;
  // One release between two checks sets the count back to 0 and so ends the alert. Five idle
  // checks in a row raise it, which takes more than 50 s.
  stalled_checks_ = released_count_ == released_at_stall_check_ ? stalled_checks_ + 1 : 0;
  released_at_stall_check_ = released_count_;
  stall_check_time_ = now;
  source_.update_alert(stalled_checks_ >= stalled_checks_for_alert, stream_health::low_bitrate);
}

void statistics_window::add_to_extremes(std::uint32_t bit_rate) {
  max_bitrate_.add(bit_rate);
  min_bitrate_.add(bit_rate);
  max_congestion_.add(remote().network.congestion);
  extremes_.store(
      {.max_bitrate = max_bitrate_.max(), .min_bitrate = min_bitrate_.min(), .max_congestion = max_congestion_.max()});
}

void statistics_window::restart(std::int64_t now) {
  window_start_ = first_arrival_ = now;
  lowest_timestamp_ = highest_timestamp_;
  // Whatever was counted up to now is left out of the new window's growth.
  previous_ = current();
  transits_.clear();
}

void statistics_window::reset() {
  source_statistics counters = current();
  // The largest gap and the resend rates outlive a reset, while the counts begin again.
  assign_reorder_counters(counters.receive, {.peak_gap = counters.receive.peak_gap});
  counters.recovery = {.retransmitted_bit_rate = counters.recovery.retransmitted_bit_rate,
                       .retransmitted_packet_rate = counters.recovery.retransmitted_packet_rate};
  counters.fec.packets = counters.fec.recovered = 0;
  current_.store(counters);
  // If the copy kept the old, higher counts, growth would stay 0 until the new ones had overtaken
  // them.
  previous_ = counters;

  lowest_timestamp_ = highest_timestamp_;
  first_arrival_ = 0;
  released_count_ = released_at_stall_check_ = 0;
}

}  // namespace ulvo
