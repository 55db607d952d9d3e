/*
 * Runs channels over real UDP sockets on the loopback interface, first plain and then with DTLS. A
 * channel registers with a network, which hands it the datagrams from its peer, and a recording
 * handler keeps what the channel reports. Networks, channels and the DTLS server share one worker,
 * so nothing moves until a test waits through run_until or a peer's receive. Most tests open the
 * network, start a channel, let a peer send and then look at the handler's records.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "channel_ends.h"
#include "loopback.h"
#include "network/dtls/dtls_handler.h"
#include "network/udp/udp_network_simple.h"
#include "protocol/channel/p2p_sendrecv.h"
#include "protocol/channel/udp_sendrecv.h"
#include "support/certificates.h"
#include "support/fixtures.h"

namespace ulvo::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using dtls_client_mode = UDPNetworkSimple::dtls_client_mode;

// Takes the SSRC as its bytes on the wire, so 0xAAAA is written AAAA0000.
byte_vector media_with_ssrc(const std::string& ssrc) { return from_hex("0056 0100 01000000" + ssrc); }

// Each test has to call open_network, since the destructor stops the network without a check. The
// worker is declared first and so destroyed last, after the peer and the network that use it.
class Transport : public ::testing::Test {
 protected:
  ~Transport() override { network->stop(); }

  void open_network(dtls_client_mode dtls = dtls_client_mode::off) {
    network = std::make_shared<UDPNetworkSimple>(worker.thread(), nullptr, dtls);
    // A failure here leaves only this function, with port still 0; the test itself goes on.
    ASSERT_TRUE(network->start_single({.local_ip = "127.0.0.1"}));
    network->register_receive_poll();
    port = network->getPort(0);
  }

  std::shared_ptr<UDPSendRecv> channel_to(const udp_endpoint& server, const udp_channel_settings& settings = {}) {
    auto channel = std::make_shared<UDPSendRecv>(worker.io(), network, server, settings);
    EXPECT_TRUE(channel->start(owner));
    return channel;
  }

  bool wait_for_media(std::size_t count) {
    return worker.run_until([&] { return owner->media.size() >= count; });
  }

  driven_worker worker;
  raw_peer peer{worker};
  std::shared_ptr<UDPNetwork> network;
  std::uint16_t port = 0;
  std::shared_ptr<recording_handler> owner = std::make_shared<recording_handler>();
};

TEST_F(Transport, CarriesARequestAndItsReplyAndMovesToANewEndpoint) {
  open_network();
  const auto channel = channel_to(peer.endpoint());
  EXPECT_EQ(channel->local_port(), port);

  ASSERT_TRUE(channel->send_request(message_of("AA"), control_type::reliable_request));
  const byte_vector request = from_hex("0060 0100 01000000 00000000 AA");
  EXPECT_EQ(peer.receive(), request);

  // The request is still unanswered when the endpoint changes, so the new peer gets it with the
  // same sequence number.
  raw_peer moved(worker);
  channel->set_endpoint(moved.endpoint());
  EXPECT_EQ(moved.receive(), request);
  // The old peer answers first. That the first recorded reply ends in 2 shows that the answer from
  // the old endpoint was not taken.
  peer.send(port, from_hex("0060 0300 01000000 00000000 01"));
  moved.send(port, from_hex("0060 0300 01000000 00000000 02"));
  ASSERT_TRUE(worker.run_until([&] { return !owner->replies.empty(); }));
  EXPECT_EQ(owner->replies[0].back(), 2);
}

TEST_F(Transport, TakesTheLowHalfOfTheCurrentOrThePreviousSsrc) {
  open_network();
  const auto channel = channel_to(peer.endpoint());
  const auto taken = [&](const std::string& ssrc) {
    owner->media.clear();
    channel->handleReceive({.buffer = copy_to_buffer(media_with_ssrc(ssrc))});
    return !owner->media.empty();
  };
  // Before an SSRC is set, any value is taken.
  EXPECT_TRUE(taken("12345678"));
  channel->set_ssrc(0xAAAA);
  // Zero is now the previous SSRC and still passes. After the next change it is two steps back and
  // is refused.
  EXPECT_TRUE(taken("00000000"));
  channel->set_ssrc(0x1111BBBB);
  EXPECT_TRUE(taken("AAAA0000"));
  // The current SSRC is 0x1111BBBB, sent as BBBB1111. Its low half comes first and matches, so the
  // differing high half does not matter; BBBC1111 differs in the low half, and BBBB11 is a byte
  // short.
  EXPECT_TRUE(taken("BBBB2222"));
  EXPECT_FALSE(taken("00000000"));
  EXPECT_FALSE(taken("BBBC1111"));
  EXPECT_FALSE(taken("BBBB11"));
}

TEST_F(Transport, ReportsNetworkErrorsAndOutlivesItsNetwork) {
  open_network();
  auto short_lived = std::make_shared<UDPNetwork>(worker.io(), udp_network_settings{});
  const auto channel = std::make_shared<UDPSendRecv>(worker.io(), short_lived, peer.endpoint());
  channel->start(owner);

  // Neither data nor an error: this must report nothing, as the two failures expected below belong
  // to the next two calls.
  channel->handleReceive({});
  channel->handleReceive({.error = asio::error::network_down});
  channel->on_send_error();
  EXPECT_THAT(owner->failures,
              ElementsAre(Pair(IsEmpty(), channel_error::receive_failed), Pair(IsEmpty(), channel_error::send_failed)));

  // The channel must not keep its network alive. Once the network is gone, sending and stopping
  // return false and there is no socket to give, but the channel still ends up stopped.
  short_lived.reset();
  EXPECT_FALSE(channel->send_request(message_of("AA"), control_type::notification));
  EXPECT_EQ(channel->native_socket(), std::nullopt);
  EXPECT_FALSE(channel->stop());
  EXPECT_FALSE(channel->is_running());
}

TEST_F(Transport, StoppingAChannelAgainDoesNotRemoveItsSuccessor) {
  open_network();
  const auto first = channel_to(peer.endpoint());
  first->stop();
  // Held weakly, so that the network's registration is what keeps the second channel alive. Both
  // channels have the same peer endpoint, and the repeated stop of the first must not remove that
  // registration.
  const std::weak_ptr<UDPSendRecv> second = channel_to(peer.endpoint());
  first->stop();

  // Stops the channel from inside its own callback. The network may drop the last reference there,
  // yet the call has to finish properly; afterwards the channel is gone.
  owner->after_each_call = [&] { second.lock()->stop(); };
  peer.send(port, media_with_ssrc("00000000"));
  EXPECT_TRUE(wait_for_media(1));
  EXPECT_TRUE(second.expired());
}

TEST_F(Transport, FollowsAPeerOnlyOnTheCurrentSsrc) {
  open_network();
  const auto channel = std::make_shared<P2PSendRecv>(worker.io(), network, peer.endpoint());
  channel->set_ssrc(0xAAAA);
  ASSERT_TRUE(channel->start(owner));
  asio::socket_base::broadcast broadcast;
  network->get_socket()->use([&](auto& socket) { socket.get_option(broadcast); });
  EXPECT_TRUE(broadcast.value());

  raw_peer stranger(worker);
  // The refused SSRC goes first, so once the second packet has arrived the first has been dealt
  // with too.
  stranger.send(port, media_with_ssrc("BBBB0000"));
  stranger.send(port, media_with_ssrc("00000000"));
  ASSERT_TRUE(wait_for_media(1));
  // The previous SSRC, zero, is good enough for media to be accepted but not for moving the
  // endpoint to its sender.
  EXPECT_THAT(owner->media, ElementsAre(media_with_ssrc("00000000")));
  EXPECT_EQ(channel->endpoint(), peer.endpoint());

  raw_peer moved(worker);
  // With the current SSRC, a request from a new address moves the channel: the reply, with the
  // same sequence number, goes to that address.
  moved.send(port, from_hex("0060 0200 07000000 AAAA0000"));
  EXPECT_EQ(moved.receive(), from_hex("0060 0400 07000000 AAAA0000 01"));

  channel->stop();
  // After the stop nothing else, neither the network nor a pending handler, may still hold the
  // channel.
  EXPECT_EQ(channel.use_count(), 1);
}

TEST_F(Transport, StaysPlainWithAServerThatSpeaksNoDtls) {
  open_network(dtls_client_mode::on);
  const auto channel = channel_to(peer.endpoint(), {.autodtls = true});
  // Plain media from the peer is what settles the matter: the channel reports a plain peer and
  // delivers the packet as well.
  peer.send(port, media_with_ssrc("00000000"));
  ASSERT_TRUE(wait_for_media(1));
  EXPECT_THAT(owner->dtls_reports, ElementsAre(Pair(dtls_status::plain_peer, false)));
  EXPECT_FALSE(channel->is_dtls());
}

TEST_F(Transport, AnAcceptedPeerKeepsTheDtlsStateItCameWith) {
  open_network();
  const certificate_report report{.issued_to = "pusher"};
  // For an accepted peer the setting decides. Later reports reach the owner but do not change
  // is_dtls, not even a failure, and the certificate is kept only if the channel uses DTLS.
  for (const bool dtls : {false, true}) {
    owner->dtls_reports.clear();
    const auto channel = channel_to(peer.endpoint(), {.accepted_peer = true, .autodtls = dtls});
    channel->dtls_report_status(dtls_status::not_verified, report);
    channel->dtls_report_status(dtls_status::failed, {});
    EXPECT_EQ(channel->is_dtls(), dtls);
    EXPECT_EQ(channel->peer_certificate(), dtls ? report : default_certificate_info());
    EXPECT_THAT(owner->dtls_reports,
                ElementsAre(Pair(dtls_status::not_verified, false), Pair(dtls_status::failed, dtls)));
    channel->stop();
  }
}

// A server with a self-signed certificate, which keeps what it is sent once that is decrypted.
class TransportOverDtls : public Transport {
 protected:
  struct inbox : UDPNetworkHandler {
    bool handleReceive(const received_datagram& datagram) override {
      // The packet is copied, but the holder is shared: keeping it here lets it live on after the
      // call.
      holder = datagram.holder;
      if (datagram.buffer) packets.push_back(copy_of(datagram.buffer));
      return true;
    }

    std::shared_ptr<DTLSHolder> holder;
    std::vector<byte_vector> packets;
  };

  // Runs before the base destructor, so the server stops while the worker and the client's network
  // still exist.
  ~TransportOverDtls() override { server->stop(); }

  // Client and server are driven by the same worker, so one wait carries both sides of the
  // handshake. The certificate is self-signed and is reported as not verified whether or not
  // verification is on; the setting decides what the channel does next.
  std::shared_ptr<UDPSendRecv> handshake(bool verify_certificate) {
    const auto files = certificate::self_signed().write(folder.path());
    server->enable_dtls_server({.key_file = files.key_file, .certificate_file = files.certificate_file});
    EXPECT_TRUE(server->start_single({.local_ip = "127.0.0.1"}));

    open_network(dtls_client_mode::on);
    network->set_dtls_verification(verify_certificate, "stream.example.com");
    auto channel = channel_to(loopback_port(server->getPort(0)), {.autodtls = true});
    EXPECT_TRUE(worker.run_until([&] { return !owner->dtls_reports.empty(); }));
    EXPECT_THAT(owner->dtls_reports, ElementsAre(Pair(dtls_status::not_verified, false)));
    return channel;
  }

  temporary_folder folder;
  std::shared_ptr<inbox> received = std::make_shared<inbox>();
  // Takes received as its handler, so it must be declared after it.
  std::shared_ptr<UDPNetwork> server =
      std::make_shared<UDPNetwork>(worker.io(), udp_network_settings{.accept_handler = received});
};

TEST_F(TransportOverDtls, AToleratedCertificateProtectsTheChannel) {
  const auto channel = handshake(false);
  EXPECT_TRUE(channel->is_dtls());
  EXPECT_EQ(channel->peer_certificate().issued_to, "stream.example.com");

  ASSERT_TRUE(channel->send_request(message_of("AA"), control_type::notification));
  ASSERT_TRUE(worker.run_until([&] { return !received->packets.empty(); }));
  // The server's handler sees the same bytes that a plain channel would have sent.
  EXPECT_THAT(received->packets, ElementsAre(from_hex("0060 0000 01000000 00000000 AA")));
}

// With verification on, the channel must not fall back to sending in plain text: the request
// itself fails.
TEST_F(TransportOverDtls, NothingIsSentToAServerWhoseCertificateWasRejected) {
  const auto channel = handshake(true);
  EXPECT_FALSE(channel->is_dtls());
  EXPECT_FALSE(channel->send_request(message_of("AA"), control_type::reliable_request));
}

// A sender that has started its DTLS session over from the same port gets a new channel; the channel of its old
// session, when it stops, must not end the new one.
TEST_F(TransportOverDtls, TheChannelOfAnEarlierSessionLeavesItsPeersNextOneBe) {
  const auto channel = handshake(false);
  // The client's address as the server sees it, under which the handshake has left a DTLS session
  // on the server.
  const udp_endpoint sender = loopback_port(port);
  const auto accepted = [&] {
    auto made = std::make_shared<UDPSendRecv>(worker.io(), server, sender,
                                              udp_channel_settings{.accepted_peer = true, .autodtls = true});
    EXPECT_TRUE(made->start(owner));
    return made;
  };
  // Both channels are for the same sender, so the second takes the first one's place while the
  // first is still running.
  const auto earlier = accepted();
  const auto next = accepted();
  earlier->stop();
  bool stopped = false;  // Posted after its farewell, so it runs after that.
  asio::post(worker.io(), [&] { stopped = true; });
  ASSERT_TRUE(worker.run_until([&] { return stopped; }));
  ASSERT_NE(server->get_dtls_handler(sender), nullptr);
  EXPECT_EQ(server->get_dtls_handler(sender)->get_state(), dtls_state::established);

  // The current channel does own the session, so its stop ends it. That happens on the worker,
  // hence the wait.
  next->stop();
  EXPECT_TRUE(worker.run_until([&] { return server->get_dtls_handler(sender) == nullptr; }));
}

}  // namespace
}  // namespace ulvo::testing
