// The addresses of streams that are fetched over TCP: "http://", "https://" and "tcp://", then host[:port]/path.
#pragma once

#include <optional>
#include <string_view>

#include "inputs/tcp/tcp_address.h"

namespace ulvo {

bool has_receiver_scheme(std::string_view url);

// Nothing for another scheme, a missing '/', a bad port (port 0 too) or a control character.
std::optional<tcp_address> parse_receiver_url(std::string_view url);

}  // namespace ulvo
