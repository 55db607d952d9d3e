// Holds a RIST source's packets, in order, until they are due.
#pragma once

#include <algorithm>
#include <boost/circular_buffer.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "foundation/buffer/buffer_ptr.h"

namespace ulvo {

// Times are 90 kHz ticks.
struct rist_delayed_packet {
  std::int64_t send_time = 0;      // Due after the current latency.
  std::int64_t send_time_out = 0;  // Due after the output latency.
  std::uint32_t timestamp = 0;
  buffer_ptr buffer;  // Without its RTP header.
};

class release_queue {
 public:
  explicit release_queue(bool waits_output_latency) : waits_output_latency_(waits_output_latency) {}

  // Allocates only when it holds more packets than ever before.
  void push(rist_delayed_packet packet) {
    if (packets_.full()) packets_.set_capacity(std::max(2 * packets_.capacity(), first_capacity));
    packets_.push_back(std::move(packet));
  }

  std::optional<rist_delayed_packet> pop_due(std::int64_t now) {
    if (packets_.empty()) return std::nullopt;
    rist_delayed_packet& front = packets_.front();
    if (now < (waits_output_latency_ ? front.send_time_out : front.send_time)) return std::nullopt;
    rist_delayed_packet due = std::move(front);
    packets_.pop_front();
    return due;
  }

 private:
  static constexpr std::size_t first_capacity = 256;

  const bool waits_output_latency_;
  boost::circular_buffer<rist_delayed_packet> packets_;
};

}  // namespace ulvo
