#include "network/udp/udp_network_simple.h"

#include "loopback.h"

namespace ulvo::testing {
namespace {

class SinglePeerNetwork : public loopback_test {
 protected:
  void start(std::shared_ptr<chunked_buffer_pool> pool = make_pool()) {
    network = make<UDPNetworkSimple>(*worker, std::move(pool), UDPNetworkSimple::dtls_client_mode::off);
    ASSERT_TRUE(network->start_single(any_loopback_port));
    network->addHandler(peer.address(), handler);
    here = address_of(*network);
  }

  std::shared_ptr<UDPNetworkSimple> network;
  udp_endpoint here;
};

TEST_F(SinglePeerNetwork, ReadsAtMostAHundredDatagramsAPassInOrder) {
  for (const auto& pool : {make_pool(), make_pool(3, false), std::shared_ptr<chunked_buffer_pool>()}) {
    handler->texts.clear();
    start(pool);
    peer.deliver(numbered(150), here);
    EXPECT_EQ(network->receive(0), 100);
    EXPECT_EQ(network->receive(0), 50);
    EXPECT_EQ(network->receive(0), 0);
    EXPECT_EQ(handler->texts, numbered(150));
    EXPECT_EQ(handler->last.sender, peer.address());
  }
}

TEST_F(SinglePeerNetwork, ATrickleOfDatagramsDoesNotGrowThePool) {
  const auto pool = make_pool(64);
  start(pool);
  network->register_receive_poll();
  for (std::size_t sent = 1; sent <= 200; ++sent) {
    peer.send("drop", here);
    ASSERT_TRUE(run_until_received(*handler, sent));
  }
  EXPECT_EQ(pool->buffer_count(), 64U);
}

TEST_F(SinglePeerNetwork, OtherSendersReachOnlyTheAcceptHandler) {
  start();
  stranger.deliver({"dropped"}, here);
  EXPECT_EQ(network->receive(0), 1);

  network->set_accept_handler(acceptor);
  stranger.deliver({"accepted"}, here);
  peer.deliver({"own"}, here);
  EXPECT_EQ(network->receive(0), 2);
  network->removeHandler(stranger.address());
  peer.deliver({"orphan"}, here);
  EXPECT_EQ(network->receive(0), 1);

  EXPECT_THAT(handler->texts, ElementsAre("own"));
  EXPECT_THAT(acceptor->texts, ElementsAre("accepted", "orphan"));
}

TEST_F(SinglePeerNetwork, DropsEmptyAndOversizeDatagramsButNotTheirNeighbours) {
  start();
  network->register_receive_poll();
  const std::string full(1452, 'f');
  const std::string dtls_lookalike(1460, '\x17');
  peer.deliver({"first", "", full, full + "x", std::string(3000, 'x'), dtls_lookalike, "last"}, here);
  ASSERT_TRUE(run_until_received(*handler, 3));
  EXPECT_THAT(handler->texts, ElementsAre("first", full, "last"));
  EXPECT_TRUE(handler->errors.empty());  // An error would end the connection, and anyone can send these.
}

TEST_F(SinglePeerNetwork, TalksToAnIpv4PeerFromASocketOfBothFamilies) {
  network = make<UDPNetworkSimple>(*worker, make_pool(), UDPNetworkSimple::dtls_client_mode::off);
  ASSERT_TRUE(network->start_single({}));
  network->addHandler(peer.address(), handler);
  network->register_receive_poll();

  ASSERT_TRUE(network->simple_async_send(peer.address(), 0, packet("question")));
  EXPECT_EQ(peer.receive(), "question");
  peer.send("answer", address_of(*network));
  ASSERT_TRUE(run_until_received(*handler, 1));
}

TEST_F(SinglePeerNetwork, DatagramsWaitInTheSocketWhileThePoolIsEmpty) {
  start(make_pool(4, false));
  std::vector<buffer_ptr> kept;
  handler->on_datagram = [&](const received_datagram& datagram) { kept.push_back(datagram.buffer); };
  peer.deliver(numbered(6), here);
  EXPECT_EQ(network->receive(0), 4);
  EXPECT_EQ(network->receive(0), 0);
  kept.clear();
  EXPECT_EQ(network->receive(0), 2);
  EXPECT_EQ(handler->texts, numbered(6));
}

TEST_F(SinglePeerNetwork, AHandlerMayStopTheNetworkOrRemoveItself) {
  for (const bool stops : {true, false}) {
    const auto pool = make_pool(32, false);
    start(pool);
    std::vector<std::string> seen;
    auto leaving = std::make_shared<recorder>();
    leaving->on_datagram = [&, stops](const received_datagram& datagram) {
      stops ? network->stop() : network->removeHandler(datagram.sender);
      seen.emplace_back(datagram.buffer.bytes().begin(), datagram.buffer.bytes().end());
    };
    network->addHandler(peer.address(), std::move(leaving));  // The network holds the only reference.
    peer.deliver(numbered(5), here);
    EXPECT_EQ(network->receive(0), stops ? 1 : 5);
    EXPECT_EQ(seen, numbered(1));

    network->stop();
    EXPECT_EQ(network->receive(0), 0);
    std::vector<buffer_ptr> all(32);
    for (buffer_ptr& buffer : all) EXPECT_TRUE((buffer = pool->GetBuffer()).valid());
  }
}

TEST_F(SinglePeerNetwork, StartsAllSocketsOrNone) {
  start();
  EXPECT_THAT(network->start({any_loopback_port}), ElementsAre(false));
  network->stop();

  const udp_socket_config taken{.local_port = peer.address().port(), .local_ip = "127.0.0.1"};
  EXPECT_THAT(network->start({any_loopback_port, taken, any_loopback_port}), ElementsAre(true, false, false));
  EXPECT_FALSE(network->is_running());
  EXPECT_TRUE(network->start_single({.local_port = here.port(), .local_ip = "127.0.0.1"}));
}

TEST_F(SinglePeerNetwork, PollsEverySocketAndLeavesTheWorkerOnceStoppedAndDropped) {
  auto listener = std::make_shared<UDPNetworkSimple>(*worker, make_pool());
  listener->set_accept_handler(acceptor);
  ASSERT_THAT(listener->start({any_loopback_port, any_loopback_port}), ElementsAre(true, true));
  listener->register_receive_poll();
  peer.send("second port", address_of(*listener, 1));
  const std::weak_ptr<UDPNetworkSimple> watched = std::exchange(listener, nullptr);
  ASSERT_TRUE(run_until_received(*acceptor, 1));
  EXPECT_EQ(acceptor->last.socket_index, 1U);

  watched.lock()->stop();
  run_while_busy();
  EXPECT_TRUE(watched.expired());
}

TEST_F(SinglePeerNetwork, SendsAtOnceAndRefusesWhatItCannotSend) {
  start();
  EXPECT_TRUE(network->simple_async_send(peer.address(), 0, packet("header+payload"), 7));
  EXPECT_EQ(peer.receive(), "payload");

  EXPECT_FALSE(network->simple_async_send(peer.address(), 0, buffer_ptr()));
  EXPECT_FALSE(network->simple_async_send(peer.address(), 0, packet("short"), 6));
  EXPECT_FALSE(network->simple_async_send(peer.address(), 1, packet("no such socket")));
  network->stop();
  EXPECT_FALSE(network->simple_async_send(peer.address(), 0, packet("stopped")));
  EXPECT_EQ(network->get_socket(), nullptr);
}

TEST_F(SinglePeerNetwork, ReadsOnAfterASendToAClosedPort) {
  start();
  network->register_receive_poll();
  const udp_endpoint closed = plain_socket().address();
  EXPECT_TRUE(network->simple_async_send(closed, 0, packet("anyone?")));
  peer.send("still here", here);
  ASSERT_TRUE(run_until_received(*handler, 1));
  EXPECT_THAT(handler->errors, IsEmpty());
}

}  // namespace
}  // namespace ulvo::testing
