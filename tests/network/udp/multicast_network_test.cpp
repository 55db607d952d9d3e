#include "network/udp/multicast_network.h"

#include <boost/asio/ip/multicast.hpp>

#include "loopback.h"
#include "support/manual_clock.h"
#include "support/ports.h"

namespace ulvo::testing {
namespace {

// Hop limit 0 and the loopback interface keep the traffic on this machine.
const multicast_config any_source{.group = "239.255.71.1", .local_ip = "127.0.0.1", .hops = 0};
const multicast_config source_specific{
    .group = "232.0.71.1", .source = "127.0.0.1", .local_ip = "localhost", .hops = 0};

class Multicast : public loopback_test {
 protected:
  Multicast() {
    for (plain_socket* sender : {&peer, &other_host}) {
      sender->socket().set_option(asio::ip::multicast::outbound_interface(asio::ip::address_v4::loopback()));
      sender->socket().set_option(asio::ip::multicast::hops(0));
    }
  }

  std::shared_ptr<MulticastNetwork> receiver(multicast_network_settings settings = {}) {
    if (!settings.handler) settings.handler = handler;
    return make<MulticastNetwork>(io, settings);
  }

  const std::uint16_t port = free_ports();
  plain_socket other_host{{asio::ip::make_address("127.0.0.2"), 0}};
};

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

TEST_F(Multicast, StampsTheSsrcIntoWholeHeadersOnly) {
  const auto network = receiver();
  network->set_ssrc(0x44434241);
  ASSERT_TRUE(network->start(any_source, port));
  peer.deliver({"0V234567....", "0V234567..."}, network->group_endpoint());
  ASSERT_TRUE(run_until_received(*handler, 2));
  EXPECT_THAT(handler->texts, ElementsAre("0V234567ABCD", "0V234567..."));
}

TEST_F(Multicast, JoinsASilentSourceAnewAndGoesOnReceiving) {
  manual_clock clock;
  for (worker_thread* poller : {worker.get(), static_cast<worker_thread*>(nullptr)}) {
    handler->texts.clear();
    const auto network = receiver({.worker = poller});
    ASSERT_TRUE(network->start(source_specific, port));
    EXPECT_FALSE(network->all_sockets_alive());
    peer.send("before", network->group_endpoint());
    ASSERT_TRUE(run_until_received(*handler, 1));

    const auto first_socket = network->get_socket();
    clock.advance_ms(4999);
    network->ssm_heart_beat();
    EXPECT_TRUE(network->all_sockets_alive());
    EXPECT_TRUE(first_socket->is_open());
    clock.advance_ms(1);
    network->ssm_heart_beat();
    EXPECT_FALSE(first_socket->is_open());

    peer.send("after", network->group_endpoint());
    ASSERT_TRUE(run_until_received(*handler, 2));
    EXPECT_THAT(handler->texts, ElementsAre("before", "after"));
    network->stop();
  }
}

TEST_F(Multicast, TheHeartbeatRunsByItselfForSourceSpecificGroupsOnly) {
  const auto unwatched = receiver();
  const auto watched = receiver();
  ASSERT_TRUE(unwatched->start(any_source, port));
  ASSERT_TRUE(watched->start(source_specific, port));
  const auto unwatched_socket = unwatched->get_socket();
  const auto watched_socket = watched->get_socket();
  EXPECT_TRUE(run_until([&] { return !watched_socket->is_open(); }));
  EXPECT_TRUE(unwatched_socket->is_open());
}

TEST_F(Multicast, AFailedJoinInTheHeartbeatStopsTheNetwork) {
  // A network that only sends joins nothing, so its bad source shows only once it has a handler.
  multicast_config config = source_specific;
  config.source = "no address";
  const auto network = make<MulticastNetwork>(io, multicast_network_settings{});
  ASSERT_TRUE(network->start(config, std::array<std::uint16_t, 2>{port, std::uint16_t(port + 2)}));
  const auto second_socket = network->get_socket(1);
  network->setHandler(handler);
  network->ssm_heart_beat();
  EXPECT_FALSE(second_socket->is_open());
  EXPECT_FALSE(network->stop());
}

TEST_F(Multicast, RefusesBadSettings) {
  const std::vector<multicast_config> bad{{.group = "no address"},
                                          {.group = "239.255.71.1", .local_ip = "no address"},
                                          {.group = "239.255.71.1", .local_ip = "::1"},
                                          {.group = "232.0.71.1", .source = "no address", .local_ip = "LocalHost"},
                                          {.group = "232.0.71.1", .source = "::1", .local_ip = "LocalHost"},
                                          {.group = "239.255.71.1", .local_ip = "LocalHost", .hops = 300}};
  const auto network = receiver();
  for (const multicast_config& config : bad) {
    EXPECT_FALSE(network->start(config, std::array{port}));
    EXPECT_FALSE(network->stop());
    EXPECT_FALSE(network->start(config, port));
    EXPECT_FALSE(network->start(any_source, port));  // The one-port form stays started.
    EXPECT_TRUE(network->stop());
  }
  EXPECT_TRUE(network->start(any_source, port));
}

TEST_F(Multicast, SendsToTheGroupFromItsFirstSocket) {
  const auto listener = receiver();
  const auto sender = make<MulticastNetwork>(io, multicast_network_settings{});
  ASSERT_TRUE(listener->start(any_source, port));
  const udp_endpoint group = listener->group_endpoint();
  EXPECT_FALSE(sender->sync_send(group, packet("not started")));

  ASSERT_TRUE(sender->start(any_source, std::uint16_t(port + 1)));
  EXPECT_FALSE(sender->sync_send(group, packet("no payload"), {}));
  EXPECT_TRUE(sender->sync_send(group, packet("whole")));
  EXPECT_TRUE(sender->sync_send(group, packet("header+"), packet("payload")));
  EXPECT_TRUE(sender->async_send(group, packet("later")));
  EXPECT_TRUE(listener->async_send(group, packet(std::string(70000, 'x'))));
  ASSERT_TRUE(run_until([&] { return handler->texts.size() == 3 && handler->send_errors == 1; }));
  EXPECT_THAT(handler->texts, ElementsAre("whole", "header+payload", "later"));
  EXPECT_EQ(handler->last.sender.port(), port + 1);
}

}  // namespace
}  // namespace ulvo::testing
