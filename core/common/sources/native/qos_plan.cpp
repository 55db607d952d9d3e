/*
 * Derives the settings of a connection's QoS chain from the peer's parameters, the reception
 * options and the source's description. The functions keep no state and leave the source
 * unchanged. bounded_packet_rate limits an announced rate, and choose_high_bitrate works out from
 * rate and latency how many packets must be held and whether that takes high-bitrate operation.
 */
#include "sources/native/qos_plan.h"

#include <algorithm>

#include "foundation/log/log.h"
#include "foundation/saturated.h"
#include "foundation/time/clock.h"
#include "network/udp/packet_rate.h"
#include "sources/data_source.h"

namespace ulvo {
namespace {

constexpr std::int64_t max_stored_packets = 524'288;
constexpr std::int64_t max_ordinary_stored_packets = 40'960;

// Parameters may be negative, as the default interval of -1 is; a plain cast would make them huge.
std::uint32_t not_negative(std::int64_t value) { return static_cast<std::uint32_t>(std::max<std::int64_t>(value, 0)); }

std::string version_text(const version_info& version) {
  return std::to_string(version.major) + '.' + std::to_string(version.minor) + " ." + std::to_string(version.patch) +
         '.' + std::to_string(version.build);
}

}  // namespace

qos_settings basic_qos_settings(const data_source& source, const qos_setup& setup, const reception_options& options,
                                std::uint32_t max_datagram) {
  const peer_params& params = setup.params;
  const auto description = source.get_source_description();
  // Content with a duration counts as played, unless it comes in large packets; late progressive
  // packets are then delivered only if the owner stores them.
  const bool is_played = !options.large_packets && description && description->info.has_duration;
  // The interval is stretched by a quarter, 100 ms to 125, in 64 bits so that the product cannot
  // overflow.
  return {
      .recovery = {.packet_rate = setup.max_packet_rate,
                   .max_latency_ms = not_negative(params.max_latency),
                   .interval_ms = not_negative(std::int64_t{params.interval} * 5 / 4),
                   .arq = setup.arq,
                   .adaptive = params.qos_option,
                   .fixed_delay = params.fixed_delay,
                   .nulls = params.nulls,
                   .p_type = options.alt_request_type,
                   .progressive = setup.progressive,
                   .deliver_late_progressive = !is_played || options.owner_stores,
                   .repairs_passed_gaps = options.large_packets && !setup.progressive,
                   .fec_type = setup.fec_type,
                   .fec_wait_ms = setup.fec_wait_ms,
                   .skip_fec_wait = setup.skip_fec_wait,
                   .fec_pool = setup.fec_pool,
                   .max_packet_size = max_datagram},
      .managed = params.max_latency == 0 && setup.fec_type == 0,
      .initial_latency_ms =
          not_negative(params.latency_mode == latency_mode::fixed ? params.max_latency : params.start_latency),
  };
}

std::optional<bool> choose_high_bitrate(const data_source& source, const qos_setup& setup,
                                        const reception_options& options) {
  // At least one second of packets is counted, even with a shorter latency or none.
  const std::int64_t held_ms = std::max<std::int64_t>(setup.params.max_latency, ms_per_second);
  const std::int64_t max_store = held_ms * setup.max_packet_rate / ms_per_second + 1;
  // At 10,000 packets a second, 4 s of latency need 40,001 places and stay ordinary, 5 s need
  // 50,001 and call for high bitrate, and 60 s need 600,001, for which there is no answer, as
  // distinct from false.
  if (max_store > max_stored_packets) return std::nullopt;

  const bool wanted = max_store > max_ordinary_stored_packets && options.allow_high;
  if (wanted && options.remote_version < first_with_high_bitrate) {
    ULVO_LOG_WARNING(log_module::general)
        << "network_source::configure_qos remote version doesn't support high bitrate. remote="
        << version_text(options.remote_version) << " id=" << source.get_id();
    return false;
  }
  ULVO_LOG_INFO(log_module::general) << "network_source::configure_qos remote=" << version_text(options.remote_version)
                                     << " max_sotre=" << max_store << " allow_high=" << options.allow_high
                                     << " id=" << source.get_id();
  return wanted;
}

std::uint32_t bounded_packet_rate(std::uint32_t announced) {
  // Saturating first keeps an announced rate above the signed range, such as 3,000,000,000, from
  // turning negative before the clamp.
  return clamp_to_32768(saturated<std::int32_t>(announced));
}

}  // namespace ulvo
