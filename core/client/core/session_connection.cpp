/*
 * Translates the client's settings and a request into session parameters, and starts the session
 * as a UDP pull, a RIST pull or a download. Each route first makes the session, then configures
 * its output, and only then connects, since the later steps call through the session pointer. A
 * step that fails returns false and leaves the session in place for the caller to disconnect.
 */
#include "client/core/session_connection.h"

#include <algorithm>
#include <utility>

#include "foundation/log/log.h"
#include "inputs/rist/main_profile/rist_mp_config.h"

namespace ulvo {
namespace {

// Where a latency that is free to rise begins.
constexpr std::int32_t low_start_latency_ms = 50;

// What a pull and a download have in common. The configured latency goes in as the maximum; where
// the session starts below it is decided for pulls alone.
client_session_params common_params(const client_settings& settings, const std::string& host, std::uint16_t port) {
  const error_correction_settings& correction = settings.error_correction;
  return {.client_id = settings.identity.node_id,
          .unique_id = settings.identity.unique_id,
          .ui_id = settings.identity.user_id,
          .session_id = settings.identity.session_id,
          .peer = {.max_latency = correction.latency_ms,
                   .latency_mode = correction.latency_mode,
                   .max_jitter = correction.max_jitter_ms},
          .host = host,
          .port = port,
          .local_nic = settings.local_nic,
          .local_port = settings.local_port};
}

client_session_params pull_params(const client_settings& settings, const connect_request& request) {
  const error_correction_settings& correction = settings.error_correction;
  client_session_params params = common_params(settings, request.host, request.port);
  // A fixed latency starts at its full value. Otherwise a setting of 200 ms starts at 50 and has
  // 200 as its maximum, while a setting of 30 starts at 30, so the start never exceeds the
  // maximum.
  params.peer.start_latency = correction.latency_mode == latency_mode::fixed
                                  ? correction.latency_ms
                                  : std::min(correction.latency_ms, low_start_latency_ms);
  params.peer.nulls = correction.stuff_null;
  params.peer.fixed_delay = correction.fixed_delay;
  params.no_certificate_check = request.no_certificate_check;
  params.start_option = request.start_option;
  params.adaptive_output = request.reconnect_always;
  params.custom_io = settings.custom_io;
  params.dtls = request.use_dtls;
  params.dtls_ciphers = request.ciphers;
  params.arq = correction.arq_enabled;
  params.arq_mode = correction.arq_mode_one;
  return params;
}

}  // namespace

bool session_connection::connect(const client_settings& settings, const connect_request& request,
                                 std::optional<std::uint64_t> resume_position) {
  // Only what is particular to a pull is given here; make_session fills in the handler and the
  // other shared fields.
  make_session(settings, {.pool = context_.pool,
                          .fec = settings.error_correction.fec,
                          .frames_capacity = settings.frames_capacity,
                          .adaptive = request.adaptive});
  if (!configure_output(settings, "Corva_client_impl::connect_udp")) return false;

  ULVO_LOG_DEBUG(log_module::general) << "Corva_client_impl::connect_udp - connecting... id=" << context_.log_tag.id();
  // RIST branches off before the resume position, the channels and the stream index are used, so a
  // reconnect over RIST does not pass on where the reader was.
  if (request.use_rist) return connect_rist(settings, request);

  client_session_params params = pull_params(settings, request);
  // Without a position, the request mode and position keep the defaults of the parameters.
  if (resume_position) {
    params.request_mode = pull_mode::resume_position;
    params.request_position = *resume_position;
  }
  return session_->connect_udp(std::move(params), settings.channels, request.stream_index);
}

bool session_connection::download(const client_settings& settings, const download_request& request) {
  // A download passes no pool, error correction, capacity or adaptive flag, so these keep the
  // defaults of the session settings.
  make_session(settings, {});
  if (!configure_output(settings, "Corva_client_impl::connect_download")) return false;

  client_session_params params = common_params(settings, request.host, request.port);
  params.no_certificate_check = request.no_certificate_check;
  // The start offset travels in the same field as a pull's resume position, but the request mode
  // is left alone here.
  params.request_position = request.start_offset;
  return session_->connect_download(std::move(params), settings.channels);
}

output_frame session_connection::get_frame(bool adaptive) {
  return adaptive ? session_->GetFrameAndroid() : session_->GetFrame();
}

// Overwrites these four fields whatever the caller put in them, and takes the rest as given. The
// accessors use the session without a null check, so this has to run before any of them.
void session_connection::make_session(const client_settings& settings, client_session_settings particulars) {
  particulars.handler = context_.handler;
  particulars.last_ssrc = context_.last_ssrc;
  particulars.migration_enabled = settings.automatic_migration;
  particulars.reader_flag = settings.reader_flag;
  session_ = std::make_shared<client_session>(context_.owner, context_.client_thread, std::move(particulars));
}

// Applies the optional parts in turn: an empty host means no TS output, an empty type no
// decryption, and no cache ends the work with success. The caller's name serves the log lines
// only.
bool session_connection::configure_output(const client_settings& settings, const char* caller) {
  if (const ts_output_settings& output = settings.ts_output; !output.host.empty()) {
    if (!session_->set_ts_output(output)) {
      ULVO_LOG_ERROR(log_module::general) << caller << " - failed resolving ts proxy;" << context_.log_tag;
      return false;
    }
    ULVO_LOG_INFO(log_module::general) << caller << " - ts output configured to " << output.host << ":" << output.port
                                       << " id=" << context_.log_tag.id();
  }
  if (!settings.decryption.type.empty()) session_->set_decryption(settings.decryption.type, settings.decryption.key);
  // The download speed limits belong to the cache, so without one they are neither applied nor
  // able to fail the connect.
  if (!settings.cache) return true;

  session_->set_progressive(*settings.cache);
  if (session_->set_adaptive_limits(settings.download_speed_limits)) return true;
  ULVO_LOG_ERROR(log_module::general) << caller << " - failed configuring progressive speed limits;"
                                      << context_.log_tag;
  return false;
}

// The client's unique id and session id become the SRP user name and password. Of the error
// correction settings, this call passes on only the latency, as a single value without a separate
// start.
bool session_connection::connect_rist(const client_settings& settings, const connect_request& request) {
  const rist_mp_config config{.host = request.host,
                              .port = request.port,
                              .dtls = request.use_dtls,
                              .no_certificate_check = request.no_certificate_check,
                              .reduced_headers = true,
                              .srp_user = settings.identity.unique_id,
                              .srp_password = settings.identity.session_id.to_string(),
                              .ciphers = request.ciphers};
  return session_->connect_rist(config, settings.local_nic, settings.local_port, settings.error_correction.latency_ms);
}

}  // namespace ulvo
