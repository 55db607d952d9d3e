// The start of every log line: "[process] [thread] [2024-3-5 09:07:03.042000][I] ".
#pragma once

#include <cstdint>
#include <ctime>
#include <iosfwd>
#include <string>

#include "foundation/log/log_level.h"

namespace ulvo {

// Which parts come before the level's tag.
struct log_prefix_flags {
  bool process_id = false;
  bool thread_id = true;
  bool date_time = true;
};

void log_set_prefix_flags(log_prefix_flags flags);

void write_log_prefix(std::ostream& line, log_level level);

// The date has no leading zeros, and a whole second has no fraction.
std::string log_time_text(const std::tm& time, std::int32_t microseconds);

}  // namespace ulvo
