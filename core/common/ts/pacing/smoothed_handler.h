// How a pcr_smoother delivers. Both calls come on the pacing thread, with no lock held.
#pragma once

#include <cstdint>

#include "foundation/buffer/buffer_ptr.h"

namespace ulvo {

class smoothed_handler {
 public:
  virtual ~smoothed_handler() = default;

  /// `late` marks a buffer that is long overdue or was flushed. `due_time` is the low half of the now_90khz at
  /// which it was due. `flag` and `value` are the `sync` and `value` that it was put with.
  virtual void on_smoothed(bool late, const buffer_ptr& buffer, std::uint32_t due_time, std::uint8_t flag,
                           std::uint32_t value) = 0;

  /// After a pass that found nothing to do.
  virtual void on_idle() {}
};

}  // namespace ulvo
