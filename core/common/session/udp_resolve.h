// Resolves the host of a connection or of a forwarding target, and logs the outcome. It may block.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/asio.h"

namespace ulvo {

std::optional<asio::ip::udp::endpoint> udp_resolve_impl(const std::string& host, std::uint16_t port);

}  // namespace ulvo
