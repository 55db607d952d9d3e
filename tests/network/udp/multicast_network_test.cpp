/*
 * Runs MulticastNetwork on real sockets, with group traffic that does not leave the machine. Plain
 * sockets send to the group and the worker, turned by the test, brings the datagrams to the
 * recorder. The tests also follow the heartbeat of source-specific groups, which replaces the
 * socket of a silent source, either by calling it under a manual clock or by letting it run on its
 * own. The rest covers refused settings and sending.
 */
#include "multicast_fixture.h"
#include "support/manual_clock.h"

namespace ulvo::testing {
namespace {

TEST_F(Multicast, StampsTheSsrcIntoWholeHeadersOnly) {
  const auto network = receiver();
  // On a little-endian machine the bytes of this number lie in memory as 41 42 43 44, which reads
  // "ABCD".
  network->set_ssrc(0x44434241);
  ASSERT_TRUE(network->start(any_source, port));
  // The first datagram has 12 bytes, and its last four, at offsets 8 to 11, are replaced. The
  // second is one byte short of that and has to pass unchanged.
  peer.deliver({"0V234567....", "0V234567..."}, network->group_endpoint());
  ASSERT_TRUE(run_until_received(*handler, 2));
  EXPECT_THAT(handler->texts, ElementsAre("0V234567ABCD", "0V234567..."));
}

TEST_F(Multicast, JoinsASilentSourceAnewAndGoesOnReceiving) {
  manual_clock clock;
  // Runs once with the worker as poller and once with none, since both must recover alike.
  for (worker_thread* poller : {worker.get(), static_cast<worker_thread*>(nullptr)}) {
    handler->texts.clear();
    const auto network = receiver({.worker = poller});
    ASSERT_TRUE(network->start(source_specific, port));
    // Nothing has confirmed the socket yet; after a datagram and a heartbeat it counts as alive.
    EXPECT_FALSE(network->all_sockets_alive());
    peer.send("before", network->group_endpoint());
    ASSERT_TRUE(run_until_received(*handler, 1));

    // Shares the socket, so that it can still be asked whether it is open after the network has
    // replaced it.
    const auto first_socket = network->get_socket();
    // The clock has stood still since the start. At 4999 ms the heartbeat leaves the socket alone;
    // at 5000 ms it closes it and joins with a new one, which has to receive "after".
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
  // Neither group gets a datagram here, so the watched socket closes for silence. The unwatched
  // one, started earlier, must still be open by then.
  EXPECT_TRUE(run_until([&] { return !watched_socket->is_open(); }));
  EXPECT_TRUE(unwatched_socket->is_open());
}

TEST_F(Multicast, AFailedJoinInTheHeartbeatStopsTheNetwork) {
  // A network that only sends joins nothing, so its bad source shows only once it has a handler.
  multicast_config config = source_specific;
  config.source = "no address";
  const auto network = make<MulticastNetwork>(io, multicast_network_settings{});
  // Two ports, so that the check below can show that a join failing in the heartbeat closes the
  // other socket as well.
  ASSERT_TRUE(network->start(config, std::array<std::uint16_t, 2>{port, std::uint16_t(port + 2)}));
  const auto second_socket = network->get_socket(1);
  network->setHandler(handler);
  network->ssm_heart_beat();
  EXPECT_FALSE(second_socket->is_open());
  // False, because the heartbeat has already stopped the network.
  EXPECT_FALSE(network->stop());
}

TEST_F(Multicast, RefusesBadSettings) {
  // Each entry has one fault. In the last it is the hop limit, as 300 does not fit the single byte
  // that IPv4 has for it.
  const std::vector<multicast_config> bad{{.group = "no address"},
                                          {.group = "239.255.71.1", .local_ip = "no address"},
                                          {.group = "239.255.71.1", .local_ip = "::1"},
                                          {.group = "232.0.71.1", .source = "no address", .local_ip = "LocalHost"},
                                          {.group = "232.0.71.1", .source = "::1", .local_ip = "LocalHost"},
                                          {.group = "239.255.71.1", .local_ip = "LocalHost", .hops = 300}};
  const auto network = receiver();
  for (const multicast_config& config : bad) {
    EXPECT_FALSE(network->start(config, std::array{port}));
    // The form that takes an array undoes its own failed start, so there is nothing left to stop.
    EXPECT_FALSE(network->stop());
    EXPECT_FALSE(network->start(config, port));
    EXPECT_FALSE(network->start(any_source, port));  // The one-port form stays started.
    EXPECT_TRUE(network->stop());
  }
  // The same network still starts with good settings after all those refusals.
  EXPECT_TRUE(network->start(any_source, port));
}

TEST_F(Multicast, SendsToTheGroupFromItsFirstSocket) {
  const auto listener = receiver();
  const auto sender = make<MulticastNetwork>(io, multicast_network_settings{});
  ASSERT_TRUE(listener->start(any_source, port));
  const udp_endpoint group = listener->group_endpoint();
  EXPECT_FALSE(sender->sync_send(group, packet("not started")));

  // Takes another port than the listener, so that the last check can tell from the sender's port
  // which socket the datagrams left.
  ASSERT_TRUE(sender->start(any_source, std::uint16_t(port + 1)));
  // A payload that is given but empty is refused, while leaving it out altogether, as in the next
  // line, is fine.
  EXPECT_FALSE(sender->sync_send(group, packet("no payload"), {}));
  EXPECT_TRUE(sender->sync_send(group, packet("whole")));
  EXPECT_TRUE(sender->sync_send(group, packet("header+"), packet("payload")));
  EXPECT_TRUE(sender->async_send(group, packet("later")));
  // 70000 bytes are more than a UDP datagram can carry. The call still accepts them, and the
  // failure comes later through on_send_error, which the listener has a handler for.
  EXPECT_TRUE(listener->async_send(group, packet(std::string(70000, 'x'))));
  ASSERT_TRUE(run_until([&] { return handler->texts.size() == 3 && handler->send_errors == 1; }));
  EXPECT_THAT(handler->texts, ElementsAre("whole", "header+payload", "later"));
  EXPECT_EQ(handler->last.sender.port(), port + 1);
}

}  // namespace
}  // namespace ulvo::testing
