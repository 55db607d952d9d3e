// One connection's choice of forward error correction.
#pragma once

#include <cstdint>

namespace ulvo {

struct fec_settings {
  bool enable = false;
  bool adaptive = false;
  std::uint32_t overhead_percent = 0;
  std::uint32_t block_ms = 30;
  // The payload-type letter of the FEC packets.
  std::uint8_t type = 'T';

  bool operator==(const fec_settings&) const = default;
};

}  // namespace ulvo
