// Windows offers neither a choice of algorithm per socket nor these records.
#include "platform/tcp_options.h"

namespace ulvo::platform {

std::optional<std::string> available_congestion_algorithms() { return std::nullopt; }

std::optional<std::string> default_congestion_algorithm() { return std::nullopt; }

bool set_congestion_algorithm(socket_handle /*socket*/, std::string_view /*name*/) { return false; }

std::optional<std::string> congestion_algorithm(socket_handle /*socket*/) { return std::nullopt; }

std::optional<congestion_info> read_congestion_info(socket_handle /*socket*/) { return std::nullopt; }

std::optional<tcp_stats> read_tcp_stats(socket_handle /*socket*/) { return std::nullopt; }

}  // namespace ulvo::platform
