// The kinds of failure that a client tells apart, and what each means for the connection.
#pragma once

#include <cstdint>

#include "foundation/status/data_error.h"

namespace ulvo {

enum class client_error : std::int32_t {
  none = 0,
  timeout = 1,
  overflow = 2,
  other = 3,
  server_full = 4,
  not_supported = 6,
  authentication = 8,
  end_of_file = 9,
  rejected = 10,
  not_resolved = 11,
  cache_too_small = 12,
  network = 13,
  no_source = 14,
  undecodable = 15,
  no_multicast_data = 16,
  certificate = 17,
};

client_error client_error_of(data_error error);

// Whether the server may still believe in the connection, and has to be told of its end.
bool needs_disconnect_message(data_error error);

// Whether connecting again would fail in the same way.
bool is_permanent(client_error error);

}  // namespace ulvo
