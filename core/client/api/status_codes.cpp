/*
 * Maps the client's errors to API statuses in two tables. The statistics table settles the errors
 * it treats differently and hands the rest to the general one, so a new case in the general table
 * shows up in both.
 */
#include "client/api/status_codes.h"

namespace ulvo {

ulvo_status last_error_status(client_error error) {
  switch (error) {
    case client_error::none: return ULVO_OK;
    case client_error::timeout: return ULVO_ERROR_TIMEOUT;
    case client_error::server_full: return ULVO_ERROR_SERVER_FULL;
    case client_error::not_supported: return ULVO_ERROR_UNSUPPORTED_VERSION;
    case client_error::authentication: return ULVO_ERROR_AUTHORIZATION_FAILED;
    case client_error::end_of_file: return ULVO_ERROR_END_OF_FILE;
    case client_error::rejected: return ULVO_ALREADY_CONNECTED;
    case client_error::not_resolved: return ULVO_ERROR_DESTINATION_NOT_FOUND;
    case client_error::cache_too_small: return ULVO_ERROR_CACHE_TOO_SMALL;
    case client_error::network: return ULVO_ERROR_NETWORK;
    case client_error::no_source: return ULVO_ERROR_FILE_NOT_FOUND;
    case client_error::undecodable: return ULVO_ERROR_DECRYPTION;
    case client_error::certificate: return ULVO_ERROR_CERTIFICATE;
    // Errors without a case end here; client_error::overflow is one, though the statistics table
    // has a status for it.
    default: return ULVO_ERROR_FAILED;
  }
}

ulvo_status statistics_error_status(client_error error) {
  switch (error) {
    case client_error::overflow:
    case client_error::rejected: return ULVO_ERROR_SERVER_FULL;
    // The general table has a status of its own for this error, so the case must stand before the
    // fallback.
    case client_error::cache_too_small: return ULVO_ERROR_FAILED;
    default: return last_error_status(error);
  }
}

}  // namespace ulvo
