#include "support/posix/stream_feed.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/asio.h"

namespace ulvo::testing {
namespace {

constexpr std::size_t datagram_size = 1316;

void feed(const std::stop_token& stop, byte_view stream, std::uint16_t port, std::uint64_t bitrate,
          std::size_t passes) {
  const std::chrono::microseconds interval(datagram_size * 8 * 1'000'000 / bitrate);
  asio::io_context io;
  asio::ip::udp::socket socket(io, asio::ip::udp::v4());
  for (std::size_t pass = 0; pass < passes; ++pass) {
    for (std::size_t at = 0; at < stream.size() && !stop.stop_requested(); at += datagram_size) {
      socket.send_to(asio::buffer(&stream[at], std::min(datagram_size, stream.size() - at)),
                     {asio::ip::address_v4::loopback(), port});
      // A stall is not made up for: the burst could overrun the other program's socket.
      std::this_thread::sleep_for(interval);
    }
  }
}

}  // namespace

// Trying to bind it could take the port from the program.
bool is_udp_port_bound(std::uint16_t port) {
  char local[sizeof ": 0100007F:FFFF "];
  std::snprintf(local, sizeof local, ": 0100007F:%04X ", port);
  std::ifstream table("/proc/net/udp");
  for (std::string line; std::getline(table, line);) {
    if (line.find(local) != line.npos) return true;
  }
  return false;
}

stream_feed::stream_feed(byte_vector stream, std::uint16_t port, std::uint64_t bitrate, std::size_t passes)
    : thread_([=](const std::stop_token& stop) { feed(stop, stream, port, bitrate, passes); }) {}

}  // namespace ulvo::testing
