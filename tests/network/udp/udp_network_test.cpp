#include "network/udp/udp_network.h"

#include <atomic>

#include "loopback.h"
#include "network/udp/udp_network_simple.h"

namespace ulvo::testing {
namespace {

using UdpNetwork = loopback_test;

TEST_F(UdpNetwork, NumbersTheSocketsThatOpenedAndKeepsEveryConfiguration) {
  const auto network = make<UDPNetwork>(io, udp_network_settings{.accept_handler = acceptor});
  EXPECT_THAT(network->start({}), IsEmpty());
  EXPECT_FALSE(network->is_running());

  const std::uint16_t taken = peer.address().port();
  const std::array<std::uint16_t, 3> ports{0, taken, 0};
  const udp_socket_config common{.local_ip = "127.0.0.1", .device = "lo", .custom_mtu = 1200};
  EXPECT_THAT(network->start_ports_remote(common, ports), ElementsAre(true, false, true));
  EXPECT_FALSE(network->start_single(any_loopback_port));

  peer.send("second", address_of(*network, 1));
  ASSERT_TRUE(run_until_received(*acceptor, 1));
  EXPECT_EQ(acceptor->last.socket_index, 1U);
  EXPECT_EQ(network->getPort(2), 0);
  EXPECT_EQ(network->get_local_port(1), taken);
  EXPECT_EQ(network->get_local_device(2), "lo");
  EXPECT_EQ(network->get_custom_mtu(2), 1200U);
  EXPECT_EQ(network->get_local_interface(-1), "");
  EXPECT_EQ(network->get_local_interface(3), "");

  network->stop();
  EXPECT_EQ(network->getPort(0), 0);
  EXPECT_EQ(network->get_local_device(0), "");
}

TEST_F(UdpNetwork, DeliversInOrderBehindTheHeadroomAndDropsWhatDoesNotFit) {
  for (const reading how : {reading::pending, reading::polled}) {
    SCOPED_TRACE(name_of(how));
    const auto received = std::make_shared<recorder>();
    const auto network =
        started_network({.pool = make_pool(), .accept_handler = received, .receive_headroom = 12}, how);
    std::vector<std::string> expected = numbered(150);
    expected.emplace_back(1452 - 12, 'f');
    peer.deliver({"", std::string(1452 - 11, 'x'), std::string(3000, 'x')}, address_of(*network));
    peer.deliver(expected, address_of(*network));
    ASSERT_TRUE(run_until_received(*received, expected.size()));
    EXPECT_EQ(received->texts, expected);
    EXPECT_EQ(received->last.buffer.offset(), 12U);
  }
}

// Other sockets and the worker's other jobs get their turn.
TEST_F(UdpNetwork, PolledTakesAHundredDatagramsOfASocketInAPass) {
  const auto received = std::make_shared<recorder>();
  const auto network = started_network({.accept_handler = received}, reading::polled);
  peer.deliver(numbered(150), address_of(*network));
  worker->run_one();
  EXPECT_EQ(received->texts, numbered(100));
  worker->run_one();
  EXPECT_EQ(received->texts, numbered(150));
}

TEST_F(UdpNetwork, GivesEachPeerItsOwnHandlerAndTheRestToTheAcceptHandler) {
  for (const reading how : {reading::pending, reading::polled}) {
    SCOPED_TRACE(name_of(how));
    const auto own = std::make_shared<recorder>();
    const auto others = std::make_shared<recorder>();
    const auto network = started_network({.accept_handler = others, .bucket_count = 7}, how);
    const udp_endpoint here = address_of(*network);
    const auto replaced = std::make_shared<recorder>();
    network->addHandler(peer.address(), replaced);
    network->addHandler(peer.address(), own);
    own->takes = false;
    peer.deliver({"declined"}, here);
    stranger.deliver({"new"}, here);
    ASSERT_TRUE(run_until_received(*others, 1));

    network->removeHandler(peer.address());
    peer.send("removed", here);
    ASSERT_TRUE(run_until_received(*others, 2));
    EXPECT_THAT(replaced->texts, IsEmpty());
    EXPECT_THAT(own->texts, ElementsAre("declined"));
    EXPECT_THAT(others->texts, ElementsAre("new", "removed"));
  }
}

TEST_F(UdpNetwork, InSinglePeerModeHearsOnlyThatPeer) {
  const auto network = make<UDPNetwork>(io, udp_network_settings{.accept_handler = acceptor});
  network->set_single_peer_mode();
  ASSERT_TRUE(network->start_single({}));  // Serves both families where there is IPv6.
  network->addHandler(peer.address(), handler);
  stranger.deliver({"foreign"}, address_of(*network));
  peer.deliver({"own"}, address_of(*network));
  ASSERT_TRUE(run_until_received(*handler, 1));
  EXPECT_THAT(handler->texts, ElementsAre("own"));
  EXPECT_THAT(acceptor->texts, IsEmpty());

  EXPECT_TRUE(network->send(peer.address(), std::array{packet("reply")}, {.synchronous = true}));
  EXPECT_EQ(peer.receive(), "reply");
}

TEST_F(UdpNetwork, ReadsAgainOnceThePoolHasBuffers) {
  for (const reading how : {reading::pending, reading::polled}) {
    SCOPED_TRACE(name_of(how));
    const auto received = std::make_shared<recorder>();
    const auto pool = make_pool(2, false);
    std::array hoard{pool->GetBuffer(), pool->GetBuffer()};
    const auto network = started_network({.pool = pool, .accept_handler = received}, how);
    peer.deliver({"patient"}, address_of(*network));
    run_while_busy();
    EXPECT_THAT(received->texts, IsEmpty());
    hoard = {};
    EXPECT_TRUE(run_until_received(*received, 1));
  }
}

TEST_F(UdpNetwork, SendsThePartsAsOneDatagram) {
  const auto network = started_network();
  const udp_endpoint to = peer.address();
  const std::string long_text = std::string(50, 'a') + std::string(50, 'b');
  std::vector<buffer_slice> single_bytes;
  for (std::size_t i = 0; i < long_text.size(); ++i) single_bytes.emplace_back(packet(long_text), i, 1);

  for (const bool synchronous : {true, false}) {
    EXPECT_TRUE(network->send_scattered(to, packet("one "), {}, packet("three"), {.synchronous = synchronous}));
    EXPECT_TRUE(network->send(to, single_bytes, {.synchronous = synchronous}));
    run_while_busy();
    EXPECT_EQ(peer.receive(), "one three");
    EXPECT_EQ(peer.receive(), long_text);
  }

  EXPECT_TRUE(network->send_scattered(to, packet("no such socket"), {}, {}, {.socket_index = 1}));
  EXPECT_FALSE(network->simple_async_send(to, 1, packet("no such socket")));
  EXPECT_TRUE(network->simple_async_send(to, 0, std::array{buffer_slice()}));
  EXPECT_TRUE(network->simple_async_send(to, 0, packet("header+payload"), 7));
  run_while_busy();
  EXPECT_EQ(peer.receive(), "payload");
  network->stop();
  EXPECT_TRUE(network->send_scattered(to, packet("stopped"), {}, {}));
}

TEST_F(UdpNetwork, TellsThePeersHandlerOfAFailedAsynchronousSendOnly) {
  const auto network = started_network({.accept_handler = acceptor});
  network->addHandler(peer.address(), handler);
  const std::array too_large{packet(std::string(70000, 'x'))};
  EXPECT_FALSE(network->send(peer.address(), too_large, {.synchronous = true}));
  EXPECT_TRUE(network->send(peer.address(), too_large));
  EXPECT_TRUE(run_until([&] { return handler->send_errors > 0; }));
  EXPECT_EQ(handler->send_errors, 1);
}

TEST_F(UdpNetwork, StopFreesThePortAndLetsGoOfEverything) {
  for (const bool close_on_io_context : {false, true}) {
    auto network = std::make_shared<UDPNetwork>(
        io, udp_network_settings{.accept_handler = acceptor, .close_on_io_context = close_on_io_context});
    ASSERT_TRUE(network->start_single(any_loopback_port));
    const udp_endpoint here = address_of(*network);
    network->addHandler(peer.address(), handler);
    handler->texts.clear();
    handler->on_datagram = [&](const received_datagram&) { std::exchange(network, nullptr)->stop(); };
    const std::weak_ptr<UDPNetwork> watched = network;

    peer.deliver(numbered(5), here);
    EXPECT_TRUE(run_until([&] { return watched.expired(); }));
    EXPECT_EQ(handler->texts, numbered(1));
    EXPECT_EQ(handler.use_count(), 1);
    EXPECT_EQ(acceptor.use_count(), 1);
    EXPECT_NO_THROW(plain_socket{here});
  }
}

struct counter : UDPNetworkHandler {
  bool handleReceive(const received_datagram&) override { return ++count; }
  bool wants_dtls() override { return false; }
  std::atomic<int> count = 0;
};

// Most telling under ThreadSanitizer.
TEST_F(UdpNetwork, AnotherThreadMaySendAndStopUnderTraffic) {
  const auto io_thread = std::make_shared<worker_thread>(worker_settings{.busy_poll = true});
  const auto pool = make_pool();
  const std::array<std::shared_ptr<UDPNetwork>, 3> networks{
      std::make_shared<UDPNetwork>(io_thread->io_context(), udp_network_settings{.pool = pool}),
      std::make_shared<UDPNetworkSimple>(*io_thread, pool, UDPNetworkSimple::dtls_client_mode::off),
      std::make_shared<UDPNetworkPolled>(*io_thread, udp_network_settings{.pool = pool})};
  for (const auto& network : networks) network->register_receive_poll();
  io_thread->resume();

  for (int round = 0; round < 60; ++round) {
    UDPNetwork& network = *networks[round % 3];
    const auto heard = std::make_shared<counter>();
    if (round % 4 == 0) network.set_accept_handler(heard);
    EXPECT_TRUE(network.start_single(any_loopback_port));
    network.addHandler(peer.address(), heard);
    const udp_endpoint here = address_of(network);
    EXPECT_TRUE(wait_until([&] {
      const bool was_heard = heard->count > 0;
      for (const std::string& text : numbered(30)) peer.send(text, here);
      network.send(stranger.address(), std::array{packet("out")});
      return was_heard;
    }));
    network.stop();
  }
  io_thread->stop();
}

}  // namespace
}  // namespace ulvo::testing
