/*
 * Copies what a listener needs from the client's settings and the accept request into one record,
 * without checking it; the listener does that in its config method.
 */
#include "client/listener/listener_config.h"

namespace ulvo {

single_stream_listener_config make_listener_config(const client_settings& settings, const accept_request& request) {
  const error_correction_settings& correction = settings.error_correction;
  // With no error correction set, fec stays empty, and start_native then leaves the acceptor's FEC
  // settings as they are.
  return {.self_id = node_guid(settings.identity.unique_id),
          .end_points = request.end_points,
          .latency_mode = correction.latency_mode,
          .max_jitter = correction.max_jitter_ms,
          .ts_output = settings.ts_output,
          .decryption_type = settings.decryption.type,
          .decryption_key = settings.decryption.key,
          .fec = settings.error_correction_set ? std::optional(correction.fec) : std::nullopt,
          .custom_io = settings.custom_io,
          .latency_ms = correction.latency_ms,
          .rist_main_accept = request.rist_main_accept};
}

}  // namespace ulvo
