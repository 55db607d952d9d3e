// Wine keeps neither groups nor loopback addresses apart, so these run on Linux only.
#include "network/udp/multicast_fixture.h"

namespace ulvo::testing {
namespace {

TEST_F(Multicast, TwoGroupsOnOnePortStayApart) {
  multicast_config other_group = any_source;
  other_group.group = "239.255.71.2";
  const auto polled = receiver({.pool = make_pool(), .worker = worker.get()});
  const auto pending = receiver({.handler = acceptor, .receive_headroom = 12});
  ASSERT_TRUE(polled->start(any_source, port));
  ASSERT_TRUE(pending->start(other_group, std::array<std::uint16_t, 2>{std::uint16_t(port + 2), port}));

  peer.deliver(numbered(150), polled->group_endpoint());
  peer.deliver({std::string(1500 - 11, 'x'), "other"}, pending->group_endpoint(1));
  EXPECT_EQ(polled->receive(0), 100);
  ASSERT_TRUE(run_until([&] { return handler->texts.size() >= 150 && !acceptor->texts.empty(); }));
  EXPECT_EQ(handler->texts, numbered(150));
  EXPECT_THAT(acceptor->texts, ElementsAre("other"));
  EXPECT_EQ(acceptor->last.socket_index, 1U);
  EXPECT_EQ(acceptor->last.buffer.offset(), 12U);
}

TEST_F(Multicast, OnlyTheSourceIsHeard) {
  // The system filters a source-specific group; for a unicast port the network does.
  for (const multicast_config& config : {source_specific, {.source = "127.0.0.1", .local_ip = "127.0.0.1"}}) {
    handler->texts.clear();
    const auto network = receiver({.source_filter = config.group.empty()});
    ASSERT_TRUE(network->start(config, port));
    const udp_endpoint to = config.group.empty() ? loopback(port) : network->group_endpoint();
    other_host.send("impostor", to);
    peer.send("source", to);
    ASSERT_TRUE(run_until_received(*handler, 1));
    EXPECT_THAT(handler->texts, ElementsAre("source"));
    network->stop();
  }
}

}  // namespace
}  // namespace ulvo::testing
