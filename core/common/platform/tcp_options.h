// The Linux kernel's congestion control and statistics of TCP sockets. On Windows every call fails.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ulvo::platform {

// Holds a file descriptor as well as a Windows SOCKET.
using socket_handle = std::intptr_t;

struct tcp_stats {
  std::uint32_t rtt_us = 0;
  std::uint32_t rtt_variation_us = 0;
  std::uint32_t total_retransmissions = 0;
};

// Its layout depends on the algorithm; some leave it zero.
using congestion_info = std::array<std::uint8_t, 16>;

// Names separated by spaces.
std::optional<std::string> available_congestion_algorithms();
std::optional<std::string> default_congestion_algorithm();

// Passes on the first 16 characters of the name.
bool set_congestion_algorithm(socket_handle socket, std::string_view name);
std::optional<std::string> congestion_algorithm(socket_handle socket);
std::optional<congestion_info> read_congestion_info(socket_handle socket);
std::optional<tcp_stats> read_tcp_stats(socket_handle socket);

}  // namespace ulvo::platform
