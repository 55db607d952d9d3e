#include "support/ports.h"

#include <list>
#include <mutex>
#include <random>

#include "platform/asio.h"

namespace ulvo::testing {
namespace {

constexpr int lowest_port = 10000;
constexpr int block_count = 2000;
constexpr int usable_ports = 8;
constexpr int block_size = usable_ports + 2;  // The port after the usable ones is held open as the block's lock.

template <class Protocol>
bool try_bind(typename Protocol::socket& socket, int port) {
  boost::system::error_code error;
  socket.open(Protocol::v4());
  socket.bind({asio::ip::address_v4::loopback(), static_cast<std::uint16_t>(port)}, error);
  return !error;
}

bool are_free(asio::io_context& io, int first) {
  for (int port = first; port < first + usable_ports; ++port) {
    asio::ip::udp::socket udp(io);
    asio::ip::tcp::socket tcp(io);
    if (!try_bind<asio::ip::udp>(udp, port) || !try_bind<asio::ip::tcp>(tcp, port)) return false;
  }
  return true;
}

}  // namespace

std::uint16_t free_ports() {
  static std::mutex mutex;
  static asio::io_context io;
  static std::list<asio::ip::udp::socket> block_locks;

  const std::lock_guard lock(mutex);
  std::random_device random;
  for (;;) {
    const int first = lowest_port + static_cast<int>(random() % block_count) * block_size;
    asio::ip::udp::socket block_lock(io);
    if (try_bind<asio::ip::udp>(block_lock, first + usable_ports) && are_free(io, first)) {
      block_locks.push_back(std::move(block_lock));
      return static_cast<std::uint16_t>(first);
    }
  }
}

}  // namespace ulvo::testing
