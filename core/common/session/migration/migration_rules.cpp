/*
 * Compares the bitrate being received with the listed renditions and names another one when it
 * fits better. Packet loss, reported drops and the periodic rate check share one selection; the
 * rate check alone also demands, for a step down, that the stored content is running low. That
 * test counts in packets per interval, which a new stream or a finished migration sets beforehand.
 * The caller carries out the migration.
 */
#include "session/migration/migration_rules.h"

#include "foundation/log/log.h"
#include "foundation/time/clock.h"
#include "ts/packet/ts_header.h"

namespace ulvo {
namespace {

constexpr std::int64_t rate_check_interval_ms = 500;
constexpr std::int64_t rest_after_migration_ms = 10'000;
constexpr std::int64_t interval_s = 4;
constexpr std::uint64_t too_slow_percent = 90;

// Rounds to the nearest whole packet rate before multiplying by the seconds, so less than half a
// datagram per second gives 0.
std::int64_t interval_for(std::uint32_t bytes_per_second) {
  constexpr std::int64_t payload_size = ts_datagram_size;
  return (bytes_per_second + payload_size / 2) / payload_size * interval_s;
}

// Without a duration the interval is 0, and is_running_dry then stays false unless the range is
// reversed. An announced interval wins over the average rate, which for 80,000,000 bytes in 100 s
// is 800,000 bytes per second.
std::int64_t interval_for(const source_description& description) {
  const std::uint32_t duration_s = description.duration.duration_s;
  if (duration_s == 0) return 0;
  const std::int64_t announced = std::int64_t{description.extra.interval_factor} * description.info.max_packet_rate;
  if (announced > 0) return announced;
  return interval_for(static_cast<std::uint32_t>(description.position.content_length / duration_s));
}

}  // namespace

void migration_rules::on_new_stream(const source_description& description, bool file_transfer) {
  interval_packets_ = file_transfer ? 0 : interval_for(description);
  next_check_ms_ = now_ms();
}

// The next check keeps its time, so a rest begun by after_rate_check is not cut short. The
// division by 8 turns bits into bytes.
void migration_rules::on_migrated(const migration_result& result, bool file_transfer) {
  interval_packets_ = static_cast<std::int32_t>(result.interval);
  if (!file_transfer && interval_packets_ <= 0) interval_packets_ = interval_for(result.bitrate / 8);
}

// A counted gap disarms detection for one packet, which arms it again whether or not it follows a
// gap itself. Once armed, gaps before three packets in a row give true, false, true.
bool migration_rules::notes_loss(bool follows_gap) {
  const bool loss = loss_armed_ && follows_gap;
  loss_armed_ = !loss;
  return loss;
}

bool migration_rules::is_rate_check_due() const { return now_ms() >= next_check_ms_; }

std::optional<listed_rendition> migration_rules::after_loss(std::uint32_t received_bitrate) const {
  ULVO_LOG_DEBUG(log_module::general)
      << "client_session::on_data_source_new_data - lost packets, trying to migrate down";
  auto target = other_rendition_for(received_bitrate);
  if (target) {
    ULVO_LOG_WARNING(log_module::general) << "client_session::on_data_source_new_data - migrating to " << target->name;
  } else {
    ULVO_LOG_DEBUG(log_module::general) << "client_session::on_data_source_new_data - current bitrate is good enough";
  }
  return target;
}

std::optional<listed_rendition> migration_rules::after_drops(std::uint32_t received_bitrate) const {
  auto target = other_rendition_for(received_bitrate);
  if (target) {
    ULVO_LOG_INFO(log_module::general) << "client_session::on_network_source_bitrate - migrating to " << target->name;
  } else {
    ULVO_LOG_INFO(log_module::general) << "client_session::on_network_source_bitrate - we are good";
  }
  return target;
}

std::optional<listed_rendition> migration_rules::after_rate_check(const receive_statistics& received,
                                                                  stored_range stored) {
  next_check_ms_ = now_ms() + rate_check_interval_ms;
  auto target = other_rendition_for(received.bit_rate);
  if (!target) return std::nullopt;

  const std::uint64_t current_bitrate = renditions_.current()->bitrate;
  if (target->bitrate < current_bitrate && is_running_dry(received, stored, current_bitrate)) {
    ULVO_LOG_INFO(log_module::general) << "MIGRATE DOWN: net.PacketRate=" << received.packet_rate
                                       << " current=" << current_bitrate << " next=" << target->bitrate
                                       << " buffered(pkts)=" << std::int64_t{stored.last} - stored.first
                                       << " interval=" << interval_packets_;
  } else if (target->bitrate > current_bitrate && received.bit_rate != 0) {
    ULVO_LOG_INFO(log_module::general) << "MIGRATE UP: net.PacketRate=" << received.packet_rate
                                       << " current=" << current_bitrate << " next=" << target->bitrate;
  } else {
    return std::nullopt;
  }
  // Replaces the short delay set above, as soon as a target is returned and whatever the caller
  // then does with it.
  next_check_ms_ = now_ms() + rest_after_migration_ms;
  return target;
}

std::optional<listed_rendition> migration_rules::other_rendition_for(std::uint32_t received_bitrate) const {
  auto best = renditions_.best_for(received_bitrate);
  if (!best || best->bitrate == renditions_.current()->bitrate) return std::nullopt;
  return best;
}

// Half an interval has been received, less than one and a half are stored, and the content comes too slowly.
bool migration_rules::is_running_dry(const receive_statistics& received, stored_range stored,
                                     std::uint64_t current_bitrate) const {
  // Widened before the subtraction, so that it cannot overflow. With an interval of 400 packets
  // and a current bitrate of 2,000,000, the test needs more than 200 packets received, fewer than
  // 600 stored and a rate below 1,800,000.
  const std::int64_t stored_packets = std::int64_t{stored.last} - stored.first;
  return static_cast<std::int64_t>(received.packets) > interval_packets_ / 2 && stored.last > 0 &&
         2 * stored_packets < 3 * interval_packets_ && received.bit_rate < current_bitrate * too_slow_percent / 100;
}

}  // namespace ulvo
