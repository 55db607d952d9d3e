/*
 * Reads the system-wide congestion control settings from /proc and those of one socket through
 * getsockopt. read_option serves the algorithm name, its raw state and the TCP statistics alike,
 * and turns a refusal by the kernel into nullopt.
 */
#include "platform/tcp_options.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <fstream>

namespace ulvo::platform {
namespace {

// The size of the kernel's name buffer, terminator included.
constexpr std::size_t max_algorithm_name = 16;

std::optional<std::string> first_line(const char* path) {
  std::ifstream file(path);
  if (!file) return std::nullopt;
  std::string line;
  std::getline(file, line);
  return line;
}

template <typename Value>
std::optional<Value> read_option(socket_handle socket, int option) {
  // The kernel may write fewer bytes than asked for, and the rest must read as zero.
  Value value{};
  socklen_t size = sizeof value;
  if (getsockopt(static_cast<int>(socket), IPPROTO_TCP, option, &value, &size) != 0) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> available_congestion_algorithms() {
  return first_line("/proc/sys/net/ipv4/tcp_available_congestion_control");
}

std::optional<std::string> default_congestion_algorithm() {
  return first_line("/proc/sys/net/ipv4/tcp_congestion_control");
}

bool set_congestion_algorithm(socket_handle socket, std::string_view name) {
  // The length goes along with the pointer, so the view needs no terminator. A longer name is cut
  // to 16 characters.
  const auto length = static_cast<socklen_t>(std::min(name.size(), max_algorithm_name));
  return setsockopt(static_cast<int>(socket), IPPROTO_TCP, TCP_CONGESTION, name.data(), length) == 0;
}

std::optional<std::string> congestion_algorithm(socket_handle socket) {
  const auto name = read_option<std::array<char, max_algorithm_name>>(socket, TCP_CONGESTION);
  if (!name) return std::nullopt;
  // The name ends at the first zero byte; if there is none, find gives the end and all 16
  // characters are taken.
  return std::string(name->begin(), std::ranges::find(*name, '\0'));
}

std::optional<congestion_info> read_congestion_info(socket_handle socket) {
  return read_option<congestion_info>(socket, TCP_CC_INFO);
}

std::optional<tcp_stats> read_tcp_stats(socket_handle socket) {
  // An older kernel may know a shorter tcp_info; fields that it does not fill then stay 0.
  const auto info = read_option<tcp_info>(socket, TCP_INFO);
  if (!info) return std::nullopt;
  // The kernel gives both times in microseconds already.
  return tcp_stats{.rtt_us = info->tcpi_rtt,
                   .rtt_variation_us = info->tcpi_rttvar,
                   .total_retransmissions = info->tcpi_total_retrans};
}

}  // namespace ulvo::platform
