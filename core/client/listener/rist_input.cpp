/*
 * Builds a RIST source for the main or the simple profile, binds it to the listener's first end
 * point and starts it on the given worker thread. What it receives goes to the handler passed in.
 * The caller gets a source that has started, or null after a failed one has been stopped.
 */
#include "client/listener/rist_input.h"

#include <utility>

#include "foundation/thread/worker_thread.h"
#include "inputs/rist/main_profile/rist_mp_push_source.h"
#include "inputs/rist/rist_source.h"

namespace ulvo {
namespace {

constexpr std::int32_t source_index = 1;
constexpr std::uint64_t highest_bitrate = 50'000'000;
constexpr std::uint32_t receive_buffer_bytes = 8 * 1024 * 1024;

// The default branch takes every other latency mode, so an enumerator added later would get no
// delay mode without a compiler warning.
rist_delay_mode delay_mode_for(latency_mode mode) {
  switch (mode) {
    case latency_mode::increase_on_errors: return rist_delay_mode::current_latency;
    case latency_mode::fixed: return rist_delay_mode::full_latency;
    default: return rist_delay_mode::none;
  }
}

std::shared_ptr<rist_source> make_main_profile_source(asio::io_context& io, const rist_settings& settings,
                                                      const rist_main_accept_settings& accept) {
  auto source = std::make_shared<rist_mp_push_source>(io, settings);
  // The credentials are set here, while the pointer still has the main profile's type and before
  // start_rist_input starts the source.
  source->config({.dtls = accept.dtls,
                  .srp_user = accept.srp_user,
                  .srp_password = accept.srp_password,
                  .ciphers = accept.ciphers},
                 {.private_key_file = accept.private_key_file,
                  .certificate_file = accept.certificate_file,
                  .pass_phrase = accept.pass_phrase});
  return source;
}

}  // namespace

std::shared_ptr<data_source> start_rist_input(accept_mode mode, const single_stream_listener_config& config,
                                              worker_thread& thread, data_source_data_handler& handler,
                                              std::shared_ptr<chunked_buffer_pool> pool) {
  asio::io_context& io = thread.io_context();
  const rist_settings settings{.source = {.name = "rist", .data_handler = &handler, .source_index = source_index},
                               .bitrate = highest_bitrate,
                               .latency_ms = static_cast<std::uint32_t>(config.latency_ms),
                               .delay_mode = delay_mode_for(config.latency_mode)};
  // Any mode but rist_main gives the simple profile, native_push included, so the caller has to
  // sort out the modes first.
  const auto source = mode == accept_mode::rist_main ? make_main_profile_source(io, settings, config.rist_main_accept)
                                                     : std::make_shared<rist_source>(io, settings);
  // Calling front on an empty list is undefined; the listener refuses a configuration without end
  // points before it gets here.
  const port_binding& end_point = config.end_points.front();
  if (source->start({.port = end_point.port,
                     .local_interface = end_point.local_ip,
                     .pool = std::move(pool),
                     .receive_buffer_bytes = receive_buffer_bytes,
                     .reader = &thread})) {
    return source;
  }
  // The failed source is stopped before its only reference goes at the return.
  source->stop();
  return nullptr;
}

}  // namespace ulvo
