// Congestion control and kernel statistics of TCP sockets. On Windows every call gives false or nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tcp_options.h"

namespace ulvo::Utils::Net {

std::vector<std::string> get_availiable_algos();
// Empty when unknown.
std::string get_default_algo();

bool set_algo(platform::socket_handle socket, std::string_view algorithm);
std::optional<std::string> get_algo(platform::socket_handle socket);

std::optional<platform::tcp_stats> get_tcp_stats(platform::socket_handle socket);
std::optional<platform::congestion_info> get_congestion_info(platform::socket_handle socket);

}  // namespace ulvo::Utils::Net
