// The streams that a native address names:  name[?kbps=N[&alt=name2,N2[&alt=name3,N3]...]]
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "client/core/channel_entry.h"

namespace ulvo {

inline constexpr std::size_t max_streams_in_address = 20;

// Ignores the streams beyond `capacity`, and a query that follows the list. Nothing if the list is malformed.
std::optional<std::vector<channel_entry>> parse_stream_list(std::string_view text,
                                                            std::size_t capacity = max_streams_in_address);

}  // namespace ulvo
