// A packet on its way through a ready queue.
#pragma once

#include <cstdint>

#include "foundation/buffer/buffer_ptr.h"
#include "sources/media_flags.h"

namespace ulvo {

struct delayed_buffer {
  std::int64_t time = 0;  // When it is due, by now_90khz; 0 for a packet that is not delayed.
  std::uint32_t sequence = 0;
  flag_form form = flag_form::one_byte;
  buffer_ptr buffer;  // From its flag area on.
  // The buffer is decrypted and expanded already, although its flag area, which stays, says otherwise.
  bool decoded = false;
};

}  // namespace ulvo
