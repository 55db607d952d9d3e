// Reads time stamps of the form 2023-02-16T17:36:22.500Z.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace ulvo {

using utc_time = std::chrono::sys_time<std::chrono::microseconds>;

// The number behind the point counts milliseconds. Text after the 'Z' is ignored.
std::optional<utc_time> parse_utc_timestamp(std::string_view text);

}  // namespace ulvo
