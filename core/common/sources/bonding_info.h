// The history of each path of a bonded source.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

namespace ulvo {

struct bonded_link_status {
  std::uint32_t connects = 1;
  std::uint32_t disconnects = 0;
  // Each grows, by whole seconds, when the spell that it counts ends.
  std::uint64_t connected_ms = 0;
  std::uint64_t disconnected_ms = 0;
  std::chrono::sys_seconds last_change;
  bool active = true;
};

// By the link's `remote`.
using bonding_info = std::map<std::string, bonded_link_status>;

}  // namespace ulvo
