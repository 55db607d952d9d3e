/*
 * Folds the data layer's errors into fewer client kinds, so the exact cause cannot be got back
 * from the result. Hence one predicate below takes the raw error and the other the folded kind.
 */
#include "client/core/client_error.h"

namespace ulvo {

client_error client_error_of(data_error error) {
  switch (error) {
    case data_error::none:
    // A requested stop is no failure.
    case data_error::stopped: return client_error::none;
    case data_error::timeout: return client_error::timeout;
    case data_error::overflow: return client_error::overflow;
    case data_error::full:
    case data_error::limit:
    case data_error::over_max_outputs: return client_error::server_full;
    case data_error::protocol:
    case data_error::not_supported: return client_error::not_supported;
    case data_error::authentication: return client_error::authentication;
    case data_error::end_of_file: return client_error::end_of_file;
    case data_error::rejected: return client_error::rejected;
    case data_error::resolve: return client_error::not_resolved;
    case data_error::network:
    case data_error::adaptive_stream: return client_error::network;
    case data_error::no_source: return client_error::no_source;
    case data_error::compression_error:
    case data_error::data_is_encrypted: return client_error::undecodable;
    case data_error::no_multicast_data: return client_error::no_multicast_data;
    case data_error::certificate_error: return client_error::certificate;
    // An error without a case of its own becomes other, which is_permanent does not list, so it
    // counts as worth another try.
    default: return client_error::other;
  }
}

bool needs_disconnect_message(data_error error) {
  // Must look at the raw error: adaptive_stream and network both become client_error::network, yet
  // only adaptive_stream asks for the message.
  return error == data_error::timeout || error == data_error::compression_error ||
         error == data_error::data_is_encrypted || error == data_error::adaptive_stream;
}

bool is_permanent(client_error error) {
  using enum client_error;
  return error == not_supported || error == authentication || error == end_of_file || error == rejected ||
         error == cache_too_small || error == no_source;
}

}  // namespace ulvo
