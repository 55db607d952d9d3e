// One packet on its way from a source to the source's owner.
#pragma once

#include <cstdint>
#include <optional>

#include "foundation/buffer/buffer_ptr.h"

namespace ulvo {

// With neither buffer it is a tick, which only tells the owner that time has passed.
struct delivery {
  static constexpr std::uint32_t no_sequence = 0xFFFF'FFFF;
  // Marks the null datagram that stands in for a lost packet. All sources share that buffer, so never write to
  // it; and no header lies in front of it.
  static constexpr std::uint32_t null_datagram_sequence = static_cast<std::uint32_t>(-333);

  // The native packet from its flag area on (see media_flags.h). Its 12-byte header lies in front of the view.
  buffer_ptr packet;
  // The bare stream bytes. Empty when the packet is still encrypted or progressive.
  buffer_ptr payload;
  std::uint32_t sequence = no_sequence;
  std::uint32_t timestamp = 0;  // 31 bits of the sender's 90 kHz clock.
  bool marker = false;          // The frame flag.
  // When to pass the packet on, by now_90khz: after the latency reached so far, and after the whole latency.
  std::optional<std::int64_t> increasing_send_time;
  std::optional<std::int64_t> max_send_time;
};

}  // namespace ulvo
