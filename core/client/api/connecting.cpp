#include "client/api/connecting.h"

#include "client/api/status_codes.h"
#include "foundation/log/log.h"
#include "foundation/time/clock.h"

namespace ulvo {
namespace {

ulvo_status prepare_attempt(ulvo_handle& handle, const std::string& host, const ulvo_callbacks* callbacks) {
  if (host.empty()) return ULVO_INVALID_PARAMETER;
  if (handle.mirror->is_busy()) return ULVO_ALREADY_CONNECTED;
  handle.mirror->set_callbacks(&handle, callbacks);
  handle.mirror->expect_connect();
  return ULVO_OK;
}

ulvo_status start_pull(ulvo_handle& handle, connect_request request, const ulvo_callbacks* callbacks) {
  if (const ulvo_status refusal = prepare_attempt(handle, request.host, callbacks); refusal != ULVO_OK) return refusal;
  request.adaptive = handle.adaptive;
  return ok_or(ULVO_ERROR_FAILED, handle.client->connect_udp(request));
}

ulvo_status await_outcome(ulvo_handle& handle) {
  const std::optional<connection_status> outcome = handle.mirror->wait4connect();
  if (outcome == connection_status::connected) return ULVO_OK;
  if (handle.mirror->status() == connection_status::reconnecting) return ULVO_RECONNECTING;
  return !outcome || handle.client->last_error() == client_error::timeout ? ULVO_ERROR_TIMEOUT : ULVO_ERROR_FAILED;
}

}  // namespace

ulvo_status use_stored_identifiers(ulvo_handle& handle) {
  const client_identifiers stored = handle.identifiers.value_or(client_identifiers{});
  return ok_or(ULVO_INVALID_PARAMETER,
               handle.client->configuration().configure_id(stored.client_id, stored.session_id));
}

ulvo_status configure_channels(ulvo_handle& handle, const std::vector<channel_entry>& channels,
                               bool automatic_migration) {
  if (handle.mirror->status() != connection_status::disconnected) return ULVO_ALREADY_CONNECTED;
  return ok_or(ULVO_ERROR_FAILED, handle.client->configure_channel(channels, automatic_migration));
}

ulvo_status ulvo_connect_impl(ulvo_handle& handle, const connect_request& request, const ulvo_callbacks* callbacks) {
  ULVO_LOG_DEBUG(log_module::general) << "ulvo_connect_impl " << request.host << " port " << request.port << " ind "
                                      << request.stream_index;
  const std::int64_t start_ms = now_ms();
  if (const ulvo_status refusal = start_pull(handle, request, callbacks); refusal != ULVO_OK) return refusal;

  const ulvo_status outcome = await_outcome(handle);
  if (outcome < ULVO_OK) {
    ULVO_LOG_ERROR(log_module::general) << "ulvo_connect_impl - failed. Error: "
                                        << last_error_status(handle.client->last_error())
                                        << " status: " << static_cast<int>(handle.mirror->status())
                                        << " timeout:" << (outcome == ULVO_ERROR_TIMEOUT)
                                        << " delta_time_ms:" << now_ms() - start_ms;
  }
  return outcome;
}

ulvo_status ulvo_download_impl(ulvo_handle& handle, const download_request& request, const ulvo_callbacks* callbacks) {
  if (const ulvo_status refusal = prepare_attempt(handle, request.host, callbacks); refusal != ULVO_OK) return refusal;
  if (!handle.client->connect_download(request)) return ULVO_ERROR_FAILED;
  const ulvo_status outcome = await_outcome(handle);
  return outcome == ULVO_ERROR_TIMEOUT ? ULVO_ERROR_FAILED : outcome;
}

ulvo_status ulvo_connect(ulvo_handle& handle, const connect_request& request, const ulvo_callbacks* callbacks) {
  ULVO_LOG_DEBUG(log_module::general) << "ulvo_connect " << request.host << " port " << request.port << " ind "
                                      << request.stream_index;
  const ulvo_status identified = use_stored_identifiers(handle);
  return identified == ULVO_OK ? ulvo_connect_impl(handle, request, callbacks) : identified;
}

ulvo_status ulvo_connect_no_wait(ulvo_handle& handle, const connect_request& request, const ulvo_callbacks* callbacks) {
  if (handle.mirror->is_busy()) return ULVO_ALREADY_CONNECTED;
  const ulvo_status identified = use_stored_identifiers(handle);
  return identified == ULVO_OK ? start_pull(handle, request, callbacks) : identified;
}

}  // namespace ulvo
