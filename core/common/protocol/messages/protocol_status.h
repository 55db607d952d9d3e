// The status word of a reply.
#pragma once

#include <cstdint>
#include <string_view>

namespace ulvo {

enum class protocol_status : std::uint32_t {
  PROTOCOL_OK = 0,
  PROTOCOL_ERROR = 1,
  PROTOCOL_PID_ERROR = 2,  // The request did not start with the protocol's magic.
  PROTOCOL_SERVER_FULL_ERROR = 3,
  PROTOCOL_NOT_SUPPORTED_ERROR = 4,
  PROTOCOL_BUSY_ERROR = 5,
  PROTOCOL_QOS_ERROR = 6,
  PROTOCOL_REDIRECT_ERROR = 7,  // An endpoint_info follows the reply.
  PROTOCOL_ALREADY_CONNECTED = 8,
  PROTOCOL_AUTHENTICATION_ERROR = 9,
  PROTOCOL_NOT_FOUND = 10,
  PROTOCOL_ADAPTIVE = 12,  // A list_block follows the reply.
};

// The enumerator's name, or "PROTOCOL_UNKNOWN".
std::string_view protocol_status_name(protocol_status status);

}  // namespace ulvo
