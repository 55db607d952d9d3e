#include "session/pull_factory.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <utility>

#include "foundation/system/random.h"
#include "foundation/thread/worker_thread.h"
#include "foundation/time/clock.h"
#include "network/udp/udp_network_external.h"
#include "network/udp/udp_network_simple.h"
#include "sources/pull/pull_source_2.h"

namespace ulvo {
namespace {

// The source sizes its socket's receive buffer by it too.
constexpr std::uint64_t max_download_bitrate = 11'000'000'000;
constexpr std::uint32_t joining_rendition_kind = 2;

std::uint32_t next_ssrc() {
  static std::atomic<std::uint32_t> ssrc_counter(random_in_range(0, std::numeric_limits<std::int32_t>::max()));
  return ssrc_counter++;
}

// The server tells a joining source from the running one by its identifiers.
std::string next_id_suffix() {
  static std::atomic<std::uint32_t> second_sources = 0;
  return "." + std::to_string(second_sources++);
}

}  // namespace

started_pull pull_factory::start_stream(const listed_rendition& stream, std::optional<std::int32_t> cache_size,
                                        const pull_handlers& handlers) const {
  pull_source_settings settings = source_settings(stream.name, handlers);
  settings.source.pid_stats_enabled = true;
  settings.fec = settings_.fec;

  pull_request_params request = request_params(cache_size);
  request.request_size = std::min<std::uint64_t>(2 * stream.bitrate, std::numeric_limits<std::int32_t>::max());
  request.arq = params_.arq;
  request.arq_mode = params_.arq_mode;

  const auto source = make_source(settings, request, handlers);
  source->set_request_mode(params_.request_mode, params_.request_position);
  return start(
      source,
      {.network = make_network(true), .ssrc = next_ssrc(), .start_option = params_.start_option, .worker = &worker_});
}

started_pull pull_factory::start_download(const listed_rendition& file, std::optional<std::int32_t> cache_size,
                                          const pull_handlers& handlers) const {
  pull_request_params request = request_params(cache_size);
  request.on_demand = true;
  request.request_size = max_download_bitrate;
  request.request_bitrate = file.bitrate;

  const auto source = make_source(source_settings(file.name, handlers), request, handlers);
  // Already for the recovery chain, which the reply sets up before the session hears of the stream: a file with a
  // duration would otherwise pass for played content, whose repairs that come after a gap has been given up are
  // dropped.
  source->set_large_packets(true);
  source->set_download_range(params_.request_position, pull_extra_block::to_the_end);
  return start(source, {.network = make_network(true)});
}

started_pull pull_factory::create_adaptive_source(const rendition_pull& wanted, const pull_source_2& running,
                                                  std::optional<switch_mode> join,
                                                  const pull_handlers& handlers) const {
  pull_source_settings settings = source_settings(wanted.name, handlers);
  settings.fixed_fec_type = settings.fec.type;
  settings.report_source_flag = join && wanted.is_top;

  const std::string suffix = join ? next_id_suffix() : "";
  pull_request_params request = request_params(std::nullopt);
  request.client_id.set(params_.client_id.to_string() + suffix);
  request.unique_id += suffix;
  request.peer.start_latency = static_cast<std::int32_t>(running.get_network_stats().current_latency_ms);
  request.request_value = -1;
  request.arq_mode = true;
  request.sync_value = wanted.bitrate_cap;

  // The new rendition agrees a key of its own before it pulls, and takes none from the running source. A handed key
  // would not reach its new request/reply channel, so the pull request, which holds the password, would go out in the
  // clear; and what the running source holds after its pull is the secret of its content key, not a control key.
  const auto source = make_source(settings, request, handlers);
  if (join) {
    source->set_adaptive_ladder(
        {.name = running.get_remote(), .kind = joining_rendition_kind, .index = static_cast<std::uint32_t>(*join)});
  }
  return start(source, {.network = make_network(false), .ssrc = tick_count_ms(), .start_option = false});
}

pull_source_settings pull_factory::source_settings(const std::string& name, const pull_handlers& handlers) const {
  return {.source = {.name = name, .status_handler = handlers.status, .fast_service = params_.adaptive_output},
          .stream_name = name,
          .adaptive_handler = handlers.adaptive,
          .last_ssrc = settings_.last_ssrc,
          .report_source_flag = true};
}

pull_request_params pull_factory::request_params(std::optional<std::int32_t> cache_size) const {
  return {.client_id = params_.client_id,
          .unique_id = params_.unique_id,
          .ui_id = params_.ui_id,
          .session_id = params_.session_id,
          .peer = params_.peer,
          .local_nic = params_.local_nic,
          .local_port = params_.local_port,
          .progressive = cache_size.has_value(),
          .request_value = cache_size.value_or(0)};
}

std::shared_ptr<pull_source_2> pull_factory::make_source(const pull_source_settings& settings,
                                                         const pull_request_params& request,
                                                         const pull_handlers& handlers) const {
  auto source = std::make_shared<pull_source_2>(worker_.io_context(), settings);
  source->set_data_handler(handlers.data);
  source->set_tick_delivery(true);
  source->set_request_params(request);
  source->set_no_flag(!params_.no_certificate_check);
  return source;
}

std::shared_ptr<UDPNetwork> pull_factory::make_network(bool allow_custom_io) const {
  std::shared_ptr<UDPNetwork> network;
  if (allow_custom_io && params_.custom_io && params_.custom_io->is_complete()) {
    network = std::make_shared<UDPNetworkExternal>(worker_, settings_.pool, *params_.custom_io);
  } else {
    network = std::make_shared<UDPNetworkSimple>(worker_, settings_.pool);
  }
  network->set_dtls_required(params_.dtls, params_.dtls_ciphers);
  return network;
}

started_pull pull_factory::start(const std::shared_ptr<pull_source_2>& source, pull_start how) const {
  how.host = params_.host;
  how.port = params_.port;
  how.notifications_off = true;
  if (!source->start(how)) {
    source->stop();
    return {.error = source->get_error_code()};
  }
  const auto socket = how.network->get_socket();
  return {.source = source, .socket = socket ? static_cast<int>(socket->native_handle()) : 0};
}

}  // namespace ulvo
