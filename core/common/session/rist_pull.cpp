/*
 * Builds a RIST main-profile source on the client thread's io_context, configures it, starts it
 * and only then attaches the data handler. Each step that fails returns at once with an error and
 * a null source, so a caller can test either field.
 */
#include "session/rist_pull.h"

#include "foundation/thread/worker_thread.h"
#include "inputs/rist/main_profile/rist_mp_pull_source.h"

namespace ulvo {
namespace {

// The request has no bitrate of its own, so every pull is set up with this value.
constexpr std::uint64_t expected_bitrate = 10'000'000;

}  // namespace

started_rist_pull start_rist_pull(worker_thread& thread, const rist_pull_request& request,
                                  data_source_data_handler& handler) {
  const auto source = std::make_shared<rist_mp_pull_source>(thread.io_context(),
                                                            rist_settings{.source = {.name = "rist"},
                                                                          .bitrate = expected_bitrate,
                                                                          .latency_ms = request.latency_ms,
                                                                          .delay_mode = rist_delay_mode::full_latency,
                                                                          .rtcp_port = request.config.port});
  if (!source->config(request.config)) return {.error = data_error::resolve};
  if (!source->start({.port = request.local_port,
                      .local_interface = request.local_nic,
                      .dtls_host_name = request.config.host,
                      .reader = &thread})) {
    // The error is read before stop, while the source still stands as the failed start left it. A
    // source that reports none gives data_error::network, so a null source never comes with
    // data_error::none.
    const data_error error = source->get_error_code();
    source->stop();
    return {.error = error != data_error::none ? error : data_error::network};
  }
  // Nothing is received before this thread returns to its passes.
  source->set_data_handler(&handler);
  return {.source = source};
}

}  // namespace ulvo
