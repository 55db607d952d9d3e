// The choices that a pcr_smoother is made with, and those of each buffer put into it.
#pragma once

#include <cstdint>
#include <string>

namespace ulvo {

struct pcr_smoother_settings {
  /// Names the thread and the log records.
  std::string id;
  std::uint32_t latency_ms = 0;
  /// Learns the clock offset from every PCR, and not once from each continuity's first block.
  bool continuous_sync = true;
  /// Only PCRs on this PID count; 0 for any.
  std::uint16_t pid_filter = 0;
  /// The thread waits 1 ms at a time instead of 2.
  bool fast_idle = false;
  /// No thread of its own: someone else calls work().
  bool pooled = false;
  /// Pauses for one latency after running dry.
  bool underflow_wait = false;
  /// How many batches of ten PCRs the clock offset is taken from.
  int continuity_window = 100;
  /// A block that seems faster than max_kbps, or slower than 1 kbit/s, is paced at default_kbps.
  int max_kbps = 200'000;
  int default_kbps = 40'000;
  /// The thread does nothing until the first put_multi has ended.
  bool wait_for_first_segment = false;
};

struct smoother_put_options {
  /// These two travel with the buffer to the handler.
  bool sync = false;
  std::uint32_t value = 0;
  /// The moment of the call says when the buffer arrived, so its PCR may steer the clock offset.
  bool track = true;
  /// Receives the base of the buffer's PCR, if it has one.
  std::int64_t* pcr_out = nullptr;
};

}  // namespace ulvo
