// Where a source or sink stands with its peer.
#pragma once

#include <cstdint>

namespace ulvo {

enum class connection_state : std::int32_t {
  offline = 0,
  connecting = 1,
  reconnecting = 2,
  connected = 3,
};

constexpr const char* connection_state_name(connection_state state) {
  switch (state) {
    case connection_state::offline: return "Offline";
    case connection_state::connecting: return "Connecting";
    case connection_state::reconnecting: return "Reconnecting";
    case connection_state::connected: return "Connected";
  }
  return "Unknown";
}

}  // namespace ulvo
