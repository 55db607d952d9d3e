/*
 * Prepares a library handle from the player's options, connects it with a few retries, and carries
 * the library's log into the player's. ulvo_first_time_init gives a configured handle or null, and
 * ulvo_open_url then connects it. The log target is shared by all streams and guarded by a mutex,
 * because the library's logger may run while streams open and close. stop_logging_to has to be
 * called before a stream goes away.
 */
#include "ulvo_impl.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "client_id.h"
#include "options.h"
#include "texts.h"

namespace ulvo::plugin {
namespace {

using host::object_of;

constexpr std::int32_t download_cache_bytes = 32 * 1024 * 1024;
// An upper bound for the user's setting, as is the block limit below.
constexpr std::int32_t max_fec_overhead_percent = 300;
constexpr std::int32_t max_fec_block_ms = 2000;
// Counts the first attempt too, so there are at most two retries.
constexpr int max_connect_attempts = 3;
constexpr std::chrono::milliseconds retry_pause{100};
constexpr char session_id[] = "";

// The library has one log for the whole process, and the stream opened last receives it. The library calls `logger`
// under its own log lock, so nothing that holds this mutex may call the library.
std::mutex log_target_mutex;
// Null while no stream receives the log; lines that come then are dropped.
stream_t* log_target = nullptr;

// Levels not listed have no counterpart, and the logger drops their lines.
std::optional<int> player_priority(std::int32_t level) {
  switch (level) {
    case ULVO_LOG_LEVEL_DEBUG:
    case ULVO_LOG_LEVEL_INFO: return VLC_MSG_DBG;
    case ULVO_LOG_LEVEL_WARNING: return VLC_MSG_WARN;
    case ULVO_LOG_LEVEL_ERROR:
    case ULVO_LOG_LEVEL_FATAL: return VLC_MSG_ERR;
    default: return std::nullopt;
  }
}

void logger(void* /*context*/, std::int32_t level, const char* text) {
  std::string_view line(text);
  // The line break at the end is cut, as the player gets one line per call. A text that is only a
  // line break stays.
  if (line.size() > 1 && line.back() == '\n') line.remove_suffix(1);

  const std::optional<int> priority = player_priority(level);
  // Held while the line is written, so stop_logging_to cannot return, and the stream cannot be
  // freed, in the middle of it.
  const std::lock_guard lock(log_target_mutex);
  if (log_target && priority) {
    // A view need not end in a zero byte where it was cut, so the length is passed explicitly.
    PLAYER_LOG(object_of(log_target), *priority, "%.*s", static_cast<int>(line.size()), line.data());
  }
}

void start_logging_to(stream_t* stream) {
  const std::lock_guard lock(log_target_mutex);
  log_target = stream;
}

// The last argument is the stream that connect() set as user data, so it must outlive the
// connection.
void bitrate_changed_handler(ulvo_handle* /*handle*/, std::int32_t index, std::int32_t bitrate, const char* name,
                             void* stream) {
  PLAYER_LOG(host::parent_of(static_cast<stream_t*>(stream)), VLC_MSG_INFO,
             "Changing to stream #%d. name=%s bitrate=%d", index, name, bitrate);
}

std::int32_t number_of(stream_t* stream, const option& wanted) {
  return static_cast<std::int32_t>(host::integer_option(stream, wanted.name));
}

// Fixed wins over adaptive; with neither set, the latency may only grow.
ulvo_latency_mode latency_mode_of(stream_t* stream) {
  if (host::flag_option(stream, options::fixed_latency.name)) return ULVO_LATENCY_STATIC;
  return host::flag_option(stream, options::adaptive_latency.name) ? ULVO_LATENCY_DYNAMIC : ULVO_LATENCY_INCREASING;
}

// Only the length is examined: 32 digits of 4 bits give 128, 48 give 192, 64 give 256. Any other
// length, including an empty key, gives no cipher.
std::optional<ulvo_cipher> cipher_for(std::string_view hex_key) {
  constexpr std::size_t bits_per_digit = 4;
  switch (hex_key.size() * bits_per_digit) {
    case 128: return ULVO_CIPHER_AES128;
    case 192: return ULVO_CIPHER_AES192;
    case 256: return ULVO_CIPHER_AES256;
    default: return std::nullopt;
  }
}

ulvo_status configure_error_correction(stream_t* stream, ulvo_handle* handle, std::int32_t latency_ms) {
  // -5 becomes 0 and 500 becomes 300. The result also decides below whether FEC is fixed or off;
  // retransmission stays on either way.
  const std::int32_t overhead = std::clamp(number_of(stream, options::fec_overhead), 0, max_fec_overhead_percent);
  // Only the upper end is limited: 5000 becomes 2000.
  const std::int32_t block_ms = std::min(number_of(stream, options::fec_block), max_fec_block_ms);
  return ulvo_configure_error_correction(
      handle, latency_ms, latency_mode_of(stream), overhead > 0 ? ULVO_FEC_FIXED : ULVO_FEC_OFF, overhead, block_ms,
      /*fec_content_aware=*/false, /*stuff_null_on_unrecovered=*/false, /*max_jitter_ms=*/0,
      host::flag_option(stream, options::fixed_end_to_end_delay.name), ULVO_ARQ_ON);
}

ulvo_status connect(stream_t* stream, ulvo_handle* handle, const char* url) {
  const ulvo_callbacks callbacks{.bitrate_changed = bitrate_changed_handler, .user = stream};
  return ulvo_connect_url(handle, url, /*connect_option=*/1, &callbacks, /*no_certificate_check=*/true,
                          /*use_dtls=*/false, /*skip_rtp=*/true, /*ciphers=*/nullptr);
}

// These may pass by themselves or after a disconnect. Any other failure ends the attempts at once.
bool is_worth_retrying(ulvo_status status) {
  return status == ULVO_ALREADY_CONNECTED || status == ULVO_ERROR_TIMEOUT || status == ULVO_ERROR_NOT_CONNECTED;
}

// ULVO_ERROR_FAILED says nothing specific, so the reason is taken from the handle's last error.
// The text must therefore be made before the handle is disconnected or used again.
std::string connect_failure_text(ulvo_handle* handle, ulvo_status status) {
  const std::string attempt_failed = "Connection attempt failed. Error:";
  switch (status) {
    case ULVO_ERROR_FAILED: return attempt_failed + status_text(ulvo_get_last_error(handle));
    case ULVO_INVALID_PARAMETER: return "Connection failed because of invalid parameter";
    case ULVO_ERROR_NOT_INITIALIZED:
      return "Connection failed because Ulvo module is not initialized. Activating Init routine";
    case ULVO_ERROR_NO_ACTIVE_PORT: return status_text(status);
    default: return attempt_failed + status_text(status);
  }
}

}  // namespace

// Runs the set-up steps in order and returns null at the first that fails, after logging it. The
// settings are made here because the handle is connected only later, by ulvo_open_url.
unique_handle ulvo_first_time_init(stream_t* stream) {
  vlc_object_t* const log = object_of(stream);
  ulvo_init();
  // Comes before the logger is installed, so that the library's first lines already have a stream
  // to go to.
  start_logging_to(stream);
  ulvo_client_configure_logging(number_of(stream, options::log_mode), logger, nullptr);
  PLAYER_LOG(log, VLC_MSG_DBG, "ulvo_init complete successfully");

  ulvo_handle* created = nullptr;
  ulvo_status status = ulvo_init_connection_handle(&created);
  if (status != ULVO_OK) {
    PLAYER_LOG(log, VLC_MSG_ERR, "Failed to ulvo_init_connection_handle. Error: %s", status_text(status));
    return nullptr;
  }
  // From here on an early return releases the handle.
  unique_handle handle(created);

  const std::int32_t latency_ms = number_of(stream, options::latency);
  PLAYER_LOG(log, VLC_MSG_DBG, "ulvo-latency acquired as %d", latency_ms);

  status = ulvo_configure_pdl(handle.get(), download_cache_bytes, /*cache_file=*/nullptr, /*buffer=*/nullptr);
  const std::string key = host::text_option(stream, options::decryption_key.name);
  if (const std::optional<ulvo_cipher> cipher = cipher_for(key)) {
    // Skipped if the cache step failed, so that its status is kept for the check below.
    if (status == ULVO_OK) status = ulvo_configure_decryption(handle.get(), *cipher, key.c_str());
  } else if (!key.empty()) {
    // A key of the wrong length is only logged: status is unchanged, and the set-up goes on
    // without decryption.
    PLAYER_LOG(log, VLC_MSG_ERR, "Bad decryption key length. Should be 32, 48 or 64 characters.");
  }
  if (status != ULVO_OK) {
    PLAYER_LOG(log, VLC_MSG_ERR, "Failed to configure progressive download cache. Error: %s", status_text(status));
    return nullptr;
  }

  status = configure_error_correction(stream, handle.get(), latency_ms);
  if (status != ULVO_OK) {
    PLAYER_LOG(log, VLC_MSG_ERR, "Failed to configure error correction. Error: %s", status_text(status));
    return nullptr;
  }

  // The same identifier serves every stream of the process; only the handle differs.
  status = ulvo_configure_id(handle.get(), client_guid().c_str(), session_id);
  if (status != ULVO_OK) {
    PLAYER_LOG(log, VLC_MSG_ERR, "Failed to configure Id Error:%s. client_guid=%s, session=%s", status_text(status),
               client_guid().c_str(), session_id);
    return nullptr;
  }
  return handle;
}

// Tries to connect up to three times and returns true as soon as the stream is available. On
// failure it logs the reason.
bool ulvo_open_url(stream_t* stream, ulvo_handle* handle, const char* url) {
  vlc_object_t* const log = object_of(stream);
  // Ends any connection the handle may still have, so that the first attempt starts afresh.
  ulvo_disconnect(handle);
  // The address may carry a password and a key, so only the masked copy is logged.
  PLAYER_LOG(log, VLC_MSG_DBG, "Connecting to URL=%s", without_secrets(url).c_str());

  ulvo_status status = ULVO_OK;
  for (int attempt = 1;; ++attempt) {
    status = connect(stream, handle, url);
    if (status == ULVO_RECONNECTING) {
      PLAYER_LOG(log, VLC_MSG_INFO, "Reconnect attempt in progress... error=%s",
                 status_text(ulvo_get_last_error(handle)));
      std::this_thread::sleep_for(retry_pause);
      ulvo_stream_info info;
      // After a pause, this query decides whether the reconnection worked: its status replaces
      // that of the attempt. The information itself is not used.
      status = ulvo_query_stream_info(handle, &info);
    }
    if (status == ULVO_OK) return true;
    // Checked before the pause, so the third failure is reported without another wait.
    if (!is_worth_retrying(status) || attempt == max_connect_attempts || vlc_killed()) break;

    if (status == ULVO_ALREADY_CONNECTED) {
      PLAYER_LOG(log, VLC_MSG_INFO, "Server recognized active connection. Retrying...");
      // The old connection has to be dropped first, or the next attempt would meet the same
      // answer.
      ulvo_disconnect(handle);
    }
    std::this_thread::sleep_for(retry_pause);
    // The player may have been stopped during the sleep; this avoids starting one more attempt.
    if (vlc_killed()) break;
  }

  // Made before the disconnect below, since the text may need the handle's last error.
  PLAYER_LOG(log, VLC_MSG_ERR, "%s", connect_failure_text(handle, status).c_str());
  if (status != ULVO_ERROR_NOT_INITIALIZED) ulvo_disconnect(handle);
  return false;
}

void stop_logging_to(stream_t* stream) {
  const std::lock_guard lock(log_target_mutex);
  // If a stream opened later has taken over the log, it keeps it. Once this returns, the logger no
  // longer uses the given stream.
  if (log_target == stream) log_target = nullptr;
}

}  // namespace ulvo::plugin
