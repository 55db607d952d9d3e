// The latency and recovery settings of one native connection.
#pragma once

#include <cstdint>

namespace ulvo {

enum class latency_mode : std::int32_t { dynamic = 0, increase_on_errors = 1, fixed = 2 };

struct peer_params {
  std::int32_t interval = -1;      // Between retransmission requests, in ms.
  std::int32_t max_latency = 0;    // In ms.
  std::int32_t start_latency = 0;  // In ms; a fixed latency starts at the maximum instead.
  ulvo::latency_mode latency_mode = ulvo::latency_mode::fixed;
  bool nulls = false;           // Deliver null packets in place of lost ones.
  bool fixed_delay = false;     // Take the one-way delay out of the latency.
  std::int32_t max_jitter = 0;  // In ms; for the owner's output queue.
  bool qos_option = false;      // Let the recovery filter adapt the latency.
};

}  // namespace ulvo
