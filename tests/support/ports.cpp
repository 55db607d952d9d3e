#include "support/ports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <list>
#include <mutex>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/asio.h"

namespace ulvo::testing {
namespace {

using namespace std::chrono_literals;

constexpr int lowest_port = 10000;
constexpr int block_count = 2000;
constexpr int usable_ports = 8;
constexpr int block_size = usable_ports + 2;  // The port after the usable ones is held open as the block's lock.
// Other test processes give their blocks back as their tests end, so a full range is worth waiting for, a while.
constexpr std::chrono::seconds patience = 30s;
constexpr std::chrono::milliseconds retry_period = 200ms;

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

// A block taken during a test goes back when that test ends, after its fixture is gone; one taken outside a test,
// as a suite's set-up or a benchmark does, is kept until the process ends.
class block_register : public ::testing::EmptyTestEventListener {
 public:
  static block_register& instance() {
    // gtest owns the listener once it is appended, and deletes it at exit.
    static block_register* const only = [] {
      auto* made = new block_register;
      ::testing::UnitTest::GetInstance()->listeners().Append(made);
      return made;
    }();
    return *only;
  }

  std::uint16_t take() {
    const std::lock_guard lock(mutex_);
    const ::testing::TestInfo* const owner = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto give_up = std::chrono::steady_clock::now() + patience;
    std::vector<int> order(block_count);
    std::iota(order.begin(), order.end(), 0);
    std::random_device random;
    for (;;) {
      std::shuffle(order.begin(), order.end(), std::mt19937(random()));
      for (const int index : order) {
        const int first = lowest_port + index * block_size;
        asio::ip::udp::socket block_lock(io_);
        if (try_bind<asio::ip::udp>(block_lock, first + usable_ports) && are_free(io_, first)) {
          held_.push_back({.owner = owner, .lock = std::move(block_lock)});
          return static_cast<std::uint16_t>(first);
        }
      }
      if (std::chrono::steady_clock::now() >= give_up) break;
      std::this_thread::sleep_for(retry_period);
    }
    throw std::runtime_error(
        "no block of " + std::to_string(usable_ports) + " free loopback ports between " + std::to_string(lowest_port) +
        " and " + std::to_string(lowest_port + block_count * block_size - 1) + " in " +
        std::to_string(patience.count()) + " s; this process holds " + std::to_string(held_.size()));
  }

  void OnTestEnd(const ::testing::TestInfo& test) override {
    const std::lock_guard lock(mutex_);
    held_.remove_if([&](const held_block& block) { return block.owner == &test; });
  }

 private:
  struct held_block {
    const ::testing::TestInfo* owner;
    asio::ip::udp::socket lock;
  };

  std::mutex mutex_;
  asio::io_context io_;
  std::list<held_block> held_;
};

}  // namespace

std::uint16_t free_ports() { return block_register::instance().take(); }

}  // namespace ulvo::testing
