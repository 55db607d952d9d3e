/*
 * Defines the C functions of ulvo.h so that they touch no network. Through called(), they note
 * their name and chosen arguments in the shared `api` script and answer with a status queued
 * there. The callbacks that the module registers are kept in the same script, for a test to use.
 * Nothing here resets or locks the script, so what one test leaves is there for the next.
 */
#include "player/module/scripted_api.h"

#include <sstream>

namespace ulvo::testing {

api_script api;

namespace {

ulvo_status called(const std::string& function, const auto&... arguments) {
  std::ostringstream call;
  call << function;
  ((call << " " << arguments), ...);
  api.calls.push_back(call.str());

  // Looking up a function that no test has listed creates an empty queue, which means success.
  // With two statuses queued, the first call takes the first, and later calls all get the second,
  // as a single entry is never removed.
  std::deque<ulvo_status>& statuses = api.statuses[function];
  if (statuses.empty()) return ULVO_OK;
  const ulvo_status status = statuses.front();
  if (statuses.size() > 1) statuses.pop_front();
  return status;
}

}  // namespace
}  // namespace ulvo::testing

using ulvo::testing::api;
using ulvo::testing::called;

struct ulvo_handle {};

ulvo_status ulvo_init() { return ULVO_OK; }

ulvo_status ulvo_client_version(int32_t*, int32_t*, int32_t*, int32_t*) { return ULVO_OK; }

ulvo_status ulvo_client_configure_logging(int32_t level, ulvo_log_callback callback, void*) {
  api.log = callback;
  return called("configure_logging", level);
}

ulvo_status ulvo_init_connection_handle(ulvo_handle** handle) {
  const ulvo_status status = called("init_connection_handle");
  // On a scripted failure the caller's pointer stays untouched and nothing is counted.
  if (status == ULVO_OK) {
    *handle = new ulvo_handle;
    ++api.live_handles;
  }
  return status;
}

ulvo_status ulvo_delete_connection_handle(ulvo_handle* handle) {
  delete handle;
  --api.live_handles;
  return called("delete_connection_handle");
}

ulvo_status ulvo_get_last_error(ulvo_handle*) { return called("get_last_error"); }

ulvo_status ulvo_configure_id(ulvo_handle*, const char* client, const char*) { return called("configure_id", client); }

ulvo_status ulvo_configure_pdl(ulvo_handle*, int32_t size, const char*, void*) { return called("configure_pdl", size); }

ulvo_status ulvo_configure_decryption(ulvo_handle*, int32_t cipher, const char* key) {
  return called("configure_decryption", cipher, key);
}

ulvo_status ulvo_configure_error_correction(ulvo_handle*, uint32_t latency, int32_t mode, int32_t fec,
                                            uint32_t overhead, uint32_t block, uint8_t, uint8_t, uint32_t,
                                            uint8_t fixed, int32_t arq) {
  // The unary plus turns the 8-bit number into an int, which a stream would otherwise print as a
  // character. The cast shows a huge block as negative: 4294967295 becomes -1.
  return called("configure_error_correction", latency, mode, fec, overhead, static_cast<int32_t>(block), +fixed, arq);
}

ulvo_status ulvo_connect_url(ulvo_handle*, const char* url, uint8_t, const ulvo_callbacks* callbacks, uint8_t, uint8_t,
                             uint8_t, const char*) {
  // A copy, as the caller's struct may be gone when a test wants them.
  api.callbacks = *callbacks;
  return called("connect_url", url);
}

ulvo_status ulvo_disconnect(ulvo_handle*) { return called("disconnect"); }

ulvo_status ulvo_query_stream_info(ulvo_handle*, ulvo_stream_info* info) {
  *info = api.info;
  return called("query_stream_info");
}

ulvo_status ulvo_query_statistics(ulvo_handle*, ulvo_connection_statistics*, ulvo_network_statistics* network,
                                  ulvo_error_correction_statistics* correction) {
  *network = api.network;
  *correction = api.correction;
  return called("query_statistics");
}

ulvo_status ulvo_stream_seek(ulvo_handle*, float percent) { return called("stream_seek", percent); }

ulvo_status ulvo_stream_bytes_seek(ulvo_handle*, int64_t offset) { return called("stream_bytes_seek", offset); }

ulvo_status ulvo_read(ulvo_handle*, char*, int32_t size, int32_t* bytes_read, uint8_t* end_of_stream, uint8_t*,
                      uint8_t full_frames, int32_t*) {
  // Called only for the note: the result comes from `reads`, whatever status is listed for "read".
  called("read", size, +full_frames);
  if (api.reads.empty()) return ULVO_NOT_READY;
  const ulvo::testing::scripted_read next = api.reads.front();
  api.reads.pop_front();
  *bytes_read = next.size;
  *end_of_stream = next.end_of_stream;
  return next.status;
}
