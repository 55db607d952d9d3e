// What a smoother gives to a caller that fetches its buffers itself.
#pragma once

#include <cstdint>

#include "foundation/buffer/buffer_ptr.h"

namespace ulvo {

struct paced_buffer {
  buffer_ptr buffer;
  /// On the clock of now_90khz.
  std::int64_t time_to_send = 0;
  /// What a pcr_smoother's buffer was put with.
  std::uint8_t flag = 0;
  std::uint32_t value = 0;
};

/// As a lead: fetch the next buffer however far ahead it is due. Any negative lead does that.
inline constexpr int any_lead = -1;

}  // namespace ulvo
