// How many transport-stream packets of each PID arrived in one period of the stream clock.
#pragma once

#include <cstdint>
#include <map>

namespace ulvo {

class record_reader;
class record_writer;

struct pid_count_delta {
  static constexpr std::int32_t no_period = -1;

  std::map<std::uint16_t, std::uint32_t> counts;  // By PID. A count travels capped at 19 bits.
  std::int32_t period = no_period;

  static void layout(record_reader& in, pid_count_delta& self);
  static void layout(record_writer& out, const pid_count_delta& self);
};

}  // namespace ulvo
