#include "protocol/messages/protocol_status.h"

namespace ulvo {

std::string_view protocol_status_name(protocol_status status) {
  using enum protocol_status;
  switch (status) {
    case PROTOCOL_OK: return "PROTOCOL_OK";
    case PROTOCOL_ERROR: return "PROTOCOL_ERROR";
    case PROTOCOL_PID_ERROR: return "PROTOCOL_PID_ERROR";
    case PROTOCOL_SERVER_FULL_ERROR: return "PROTOCOL_SERVER_FULL_ERROR";
    case PROTOCOL_NOT_SUPPORTED_ERROR: return "PROTOCOL_NOT_SUPPORTED_ERROR";
    case PROTOCOL_BUSY_ERROR: return "PROTOCOL_BUSY_ERROR";
    case PROTOCOL_QOS_ERROR: return "PROTOCOL_QOS_ERROR";
    case PROTOCOL_REDIRECT_ERROR: return "PROTOCOL_REDIRECT_ERROR";
    case PROTOCOL_ALREADY_CONNECTED: return "PROTOCOL_ALREADY_CONNECTED";
    case PROTOCOL_AUTHENTICATION_ERROR: return "PROTOCOL_AUTHENTICATION_ERROR";
    case PROTOCOL_NOT_FOUND: return "PROTOCOL_NOT_FOUND";
    case PROTOCOL_ADAPTIVE: return "PROTOCOL_ADAPTIVE";
  }
  return "PROTOCOL_UNKNOWN";
}

}  // namespace ulvo
