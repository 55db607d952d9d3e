// Follows the reader through on-demand content, so that a reconnect can ask for a position in it.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "wire/byte_reader.h"

namespace ulvo {

// The client thread and the reader may call it at the same time.
class resume_point {
 public:
  void arm(bool track, std::int32_t seconds);
  void disarm();
  // For the next connection, whose first timestamp is a new one.
  void forget_first() { seen_first_ = false; }

  // Costs one load while tracking is off.
  void on_frame(byte_view frame) {
    if (tracking_) track(frame);
  }

  // Nothing until the reader has got past the first timestamp.
  std::optional<std::uint64_t> position() const;

 private:
  void track(byte_view frame);

  std::atomic<bool> tracking_{false};
  std::atomic<bool> seen_first_{false};
  std::atomic<bool> advanced_{false};
  std::atomic<std::int64_t> base_{0};
};

}  // namespace ulvo
