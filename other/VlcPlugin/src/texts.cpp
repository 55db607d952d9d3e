/*
 * Turns library statuses, the library version and stream addresses into text fit for the user or
 * the log, and sorts failures into final and recoverable ones. The status functions are plain
 * lookups without state. The version text is built once and kept for the life of the process.
 * Addresses are copied and then masked in two passes, the keys before the password.
 */
#include "texts.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace ulvo::plugin {
namespace {

constexpr std::string_view stars = "***";

void hide_session_password(std::string& address) {
  constexpr std::string_view scheme_end = "://";
  const std::size_t at = address.rfind('@');
  std::size_t colon = address.find(':');
  // The scheme's own colon is skipped, or the user name would be masked as well.
  if (colon < at && address.compare(colon, scheme_end.size(), scheme_end) == 0) colon = address.find(':', colon + 1);
  // Without an '@', or with the colon only after it, as in "me@host:5000", there is no password
  // and the address stays as it is.
  if (at != std::string::npos && colon < at) address.replace(colon + 1, at - colon - 1, stars);
}

void hide_decryption_keys(std::string& address) {
  constexpr std::string_view name = "dec_key=";
  // The search resumes at the stars just written, which cannot match the name again, so the loop
  // ends and repeated keys are masked too.
  for (std::size_t key = 0; (key = address.find(name, key)) != std::string::npos;) {
    key += name.size();
    // A value runs to the next '?' or '&', or to the end of the address when find_first_of gives
    // npos.
    address.replace(key, std::min(address.find_first_of("?&", key), address.size()) - key, stars);
  }
}

}  // namespace

const char* status_text(ulvo_status status) {
  switch (status) {
    case ULVO_OK: return "Success.";
    case ULVO_INVALID_PARAMETER: return "Invalid parameter.";
    case ULVO_STREAM_CHANGED: return "Stream changed.";
    case ULVO_ALREADY_INITIALIZED: return "Already initialized.";
    case ULVO_ALREADY_CONNECTED: return "Already connected.";
    case ULVO_NOT_READY: return "Not ready.";
    case ULVO_BUFFER_TOO_SMALL: return "Buffer too small.";
    case ULVO_RECONNECTING: return "Reconnecting.";
    case ULVO_ERROR_FAILED: return "Failed.";
    case ULVO_ERROR_TIMEOUT: return "Timeout.";
    case ULVO_ERROR_NOT_INITIALIZED: return "Ulvo library not initialized.";
    case ULVO_ERROR_NOT_CONNECTED: return "Not connected.";
    case ULVO_ERROR_LIBRARY_NOT_FOUND: return "Dynamic library not found.";
    case ULVO_ERROR_FUNCTION_NOT_SUPPORTED: return "Function not supported.";
    case ULVO_ERROR_AUTHORIZATION_FAILED: return "Authorization failed.";
    case ULVO_ERROR_NETWORK_ERRORS: return "Network errors.";
    case ULVO_ERROR_UNSUPPORTED_VERSION: return "Unsupported version.";
    case ULVO_ERROR_SERVER_FULL: return "Server full.";
    case ULVO_ERROR_END_OF_FILE: return "End of file.";
    case ULVO_ERROR_UNSUPPORTED_FEATURE: return "Unsupported feature.";
    case ULVO_ERROR_NO_ACTIVE_PORT: return "Failed to find active port on remote host.";
    case ULVO_ERROR_DESTINATION_NOT_FOUND: return "Destination not found.";
    case ULVO_ERROR_CACHE_TOO_SMALL: return "Cache too small.";
    case ULVO_ERROR_NETWORK: return "Network error.";
    case ULVO_ERROR_FILE_NOT_FOUND: return "File not found.";
    case ULVO_ERROR_BAD_URL: return "Bad URL.";
    default: return "Unknown error.";
  }
}

// Apart from the four statuses listed, everything from ULVO_ERROR_NO_ACTIVE_PORT up to
// ULVO_ERROR_FAILED is final. The range test depends on the numeric order of the library's codes.
bool is_recoverable_status(ulvo_status status) {
  switch (status) {
    case ULVO_ERROR_TIMEOUT:
    case ULVO_ERROR_UNSUPPORTED_VERSION:
    case ULVO_ERROR_SERVER_FULL:
    case ULVO_ERROR_UNSUPPORTED_FEATURE: return true;
    default: return status < ULVO_ERROR_NO_ACTIVE_PORT || status > ULVO_ERROR_FAILED;
  }
}

const char* plugin_version_text() {
  // The static is initialised once, even with several threads calling, and it owns the characters,
  // so the returned pointer stays valid.
  static const auto text = [] {
    std::int32_t major = 0, minor = 0, patch = 0, build = 0;
    ulvo_init();
    ulvo_client_version(&major, &minor, &patch, &build);
    std::array<char, 80> characters{};
    std::snprintf(characters.data(), characters.size(), "Ulvo access plugin version %d.%d.%d.%d", major, minor, patch,
                  build);
    return characters;
  }();
  return text.data();
}

std::string without_secrets(std::string_view address) {
  std::string shown(address);
  // Keys go first: an '@' inside a key would otherwise be taken for the end of the password.
  hide_decryption_keys(shown);
  hide_session_password(shown);
  return shown;
}

}  // namespace ulvo::plugin
