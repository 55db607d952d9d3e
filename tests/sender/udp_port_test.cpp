// The sender's socket on its event loop.
#include "support/sender/net/udp_port.h"

#include <gtest/gtest.h>

#include <thread>

#include "sender/probe.h"
#include "support/wait.h"

namespace ulvo::testing::sending {
namespace {

using namespace std::chrono_literals;

// A tick that sends much runs long on a busy machine, and the receiver's requests pile up meanwhile. They are all read
// before the next tick: one a tick, and the last would be answered only after the media had ended.
TEST(UdpPort, ReadsEverythingThatArrivedDuringALongTick) {
  constexpr std::size_t requests = 20;
  event_loop loop;
  std::size_t ticks = 0;
  std::size_t arrived = 0;
  std::size_t ticks_when_all_arrived = 0;
  udp_port port(loop, make_endpoint("127.0.0.1", 0), [&](octet_view, const endpoint&) {
    if (++arrived == requests) ticks_when_all_arrived = ticks;
  });
  loop.start([&](steady_clock::time_point) {
    ++ticks;
    std::this_thread::sleep_for(5ms);
  });

  probe peer;
  std::size_t ticks_when_sent = 0;
  {
    // Held, the loop's lock keeps it from reading any of them before all have been sent.
    const auto held = loop.lock();
    for (std::size_t request = 0; request < requests; ++request) peer.send(octets{0x80, 0x62}, port.number());
    ticks_when_sent = ticks;
  }
  ASSERT_TRUE(wait_until([&] {
    const auto held = loop.lock();
    return arrived == requests;
  }));
  loop.stop();
  EXPECT_LE(ticks_when_all_arrived - ticks_when_sent, 2U);
}

}  // namespace
}  // namespace ulvo::testing::sending
