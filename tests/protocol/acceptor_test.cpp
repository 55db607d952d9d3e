/*
 * Tests the server side of request handling twice over: simple_acceptor_interface, fed through
 * loopback sockets or supplied read and send functions, and UDPAcceptor, fed by calling
 * handleReceive directly. Both pass requests to counting_handler, whose replies end in a running
 * count, so a new count means the handler ran and an old one means the answer came from the cache.
 * Cache lifetimes are checked against a manual clock. When an acceptor is given executors, its
 * requests wait until run_executors() polls them, which lets a test fill the queue first.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "channel_ends.h"
#include "foundation/buffer/chunked_buffer_pool.h"
#include "foundation/thread/io_service_pool.h"
#include "loopback.h"
#include "network/udp/udp_network_simple.h"
#include "protocol/acceptor/simple_acceptor_interface.h"
#include "protocol/encoding/message_io.h"
#include "protocol/messages/message_header.h"
#include "support/manual_clock.h"
#include "support/ports.h"

namespace ulvo::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

const std::string push = "1E114ABF 0C000000 CA000000";
const std::string briefly_cached = "1E114ABF 0C000000 DF000000";

// Request and reply with a one-byte request id.
byte_vector request(const std::string& id, const std::string& message = push, const std::string& type = "01") {
  // The id is the low byte of a little-endian 32-bit field, so "07" is sent as 07000000. Types 01
  // and 02 ask for a reply, 00 is a notification, and 03 and 04 are replies themselves.
  return from_hex("0060" + type + "00" + id + "000000 AABBCCDD" + message);
}

byte_vector reply(const std::string& id, const std::string& message) {
  return from_hex("0060 0300" + id + "000000 AABBCCDD" + message);
}

// Answers push requests with one byte that counts them.
struct counting_handler : acceptors_interface_handler, UDPAcceptorHandler {
  bool on_udp_message(const acceptor_request& request, const std::shared_ptr<UDPNetwork>& /*network*/,
                      acceptor_reply& reply) override {
    const message_id id = read_message<message_header>(request.packet).id;
    // Returning false leaves the answer to the listener, which then sends status 4.
    if (id != message_id::V2_PUSH_SOURCE && id != message_id::V2_MSG_223) return false;

    // Recorded before while_handling runs, so a request whose handling nests another or throws
    // still shows up in the list.
    requests.push_back(request);
    reply.short_cache = id == message_id::V2_MSG_223;
    reply.buffer.set_size(packet_header::size + 1);
    reply.buffer.bytes().back() = static_cast<std::uint8_t>(requests.size());
    // Keeps a reference to the same buffer, so that a test can count who else still holds it.
    last_reply = reply.buffer;
    // The callback is taken out before it is called. It therefore runs for one request only, may
    // deliver further requests without recursing into itself, and may install its own successor.
    if (while_handling) std::exchange(while_handling, nullptr)();
    return true;
  }

  // UDPAcceptor wants the reply returned instead of filled in, so this supplies a buffer with room
  // and ignores whether the id was known.
  acceptor_reply on_udp_acceptor_message(const acceptor_request& request) override {
    acceptor_reply reply{.buffer = make_buffer(100)};
    on_udp_message(request, nullptr, reply);
    return reply;
  }

  std::vector<acceptor_request> requests;
  buffer_ptr last_reply;
  std::function<void()> while_handling;
};

class Listener : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(listener->set_message_handler(&handler));
    ASSERT_TRUE(listener->start(ports));
  }

  byte_vector answer_to(const byte_vector& datagram) {
    peer.send(ports[0].port, datagram);
    return peer.receive();
  }

  manual_clock clock;
  driven_worker worker;
  raw_peer peer{worker};
  const std::uint16_t first_port = free_ports();
  const std::vector<port_binding> ports{{first_port, "127.0.0.1"},
                                        {static_cast<std::uint16_t>(first_port + 1), "127.0.0.1"}};
  counting_handler handler;
  // Declared last and so destroyed first, before the handler it was given by address and the
  // worker whose thread it uses.
  std::shared_ptr<simple_acceptor_interface> listener =
      std::make_shared<simple_acceptor_interface>(worker.thread(), nullptr);
};

TEST_F(Listener, AnswersNothingButRequestsThatWantAReply) {
  // In order: a message one byte short, the two reply types, a media packet, an encrypted control
  // packet and a notification.
  const byte_vector unanswered[] = {
      request("01", "1E114ABF 0C000000 CA0000"),
      request("02", push, "03"),
      request("03", push, "04"),
      from_hex("0056 0100 04000000 AABBCCDD" + push),
      from_hex("0063 0100 05000000 AABBCCDD" + push),
      request("06", push, "00"),
  };
  for (const byte_vector& datagram : unanswered) peer.send(first_port, datagram);

  // Only the notification reached the handler before this one.
  EXPECT_EQ(answer_to(request("07", push, "02")), reply("07", "02"));
}

TEST_F(Listener, CachesAReplyWithoutHoldingItsPoolBuffer) {
  EXPECT_EQ(answer_to(request("01")), reply("01", "01"));
  // A fresh buffer has one holder. Equality means last_reply is the sole reference, so the cache
  // must have kept a copy of the bytes.
  EXPECT_EQ(handler.last_reply.use_count(), make_buffer(1).use_count());
}

TEST_F(Listener, AnswersWithAStatusWhatItDoesNotKnow) {
  // The first magic byte may be 1F as well as 1E. With 20 the answer is status 2, and an id the
  // handler declines gives status 4; both repeat the id of the request.
  EXPECT_EQ(answer_to(request("01", "1F114ABF 0C000000 CA000000")), reply("01", "01"));
  EXPECT_EQ(answer_to(request("02", "20114ABF 00000000 CA000000")), reply("02", "1E114ABF 10000000 CA000000 02000000"));
  EXPECT_EQ(answer_to(request("03", "1E114ABF 0C000000 DB000000")), reply("03", "1E114ABF 10000000 DB000000 04000000"));

  // The handler can be neither cleared nor set while the listener runs. Stopping drops both the
  // handler and the cache: id 01 was answered with 01 before, yet now gets status 4.
  EXPECT_FALSE(listener->clear_message_handler());
  listener->stop();
  ASSERT_TRUE(listener->start(ports));
  EXPECT_FALSE(listener->set_message_handler(&handler));
  EXPECT_EQ(answer_to(request("01")), reply("01", "1E114ABF 10000000 CA000000 04000000"));
}

// Both replies are stored at 0 ms. The brief one is still served at 150 and gone at 151, where it
// is handled anew as 03; the other is served at 3000 and gone at 3001. The hit at 150 does not
// prolong the entry.
TEST_F(Listener, EachCachedReplyLivesForItsOwnTime) {
  EXPECT_EQ(answer_to(request("01")), reply("01", "01"));
  EXPECT_EQ(answer_to(request("02", briefly_cached)), reply("02", "02"));
  clock.advance_ms(150);
  EXPECT_EQ(answer_to(request("02", briefly_cached)), reply("02", "02"));
  clock.advance_ms(1);
  EXPECT_EQ(answer_to(request("02", briefly_cached)), reply("02", "03"));
  clock.advance_ms(2849);
  EXPECT_EQ(answer_to(request("01")), reply("01", "01"));
  clock.advance_ms(1);
  EXPECT_EQ(answer_to(request("01")), reply("01", "04"));
}

// The same id counts as a new request when the SSRC, the receiving port or the sending peer
// differs, so the count climbs from 1 to 4 with no cache hit.
TEST_F(Listener, TellsRequestsApartByPeerSsrcAndPort) {
  EXPECT_EQ(answer_to(request("01")).back(), 1);
  EXPECT_EQ(answer_to(from_hex("0060 0100 01000000 AABBCC00" + push)).back(), 2);

  peer.send(ports[1].port, request("01"));
  EXPECT_EQ(peer.receive(), reply("01", "03"));
  EXPECT_EQ(peer.last_sender().port(), ports[1].port);
  EXPECT_EQ(handler.requests.back().socket_index, 1U);

  raw_peer other(worker);
  other.send(first_port, request("01"));
  EXPECT_EQ(other.receive(), reply("01", "04"));
}

TEST_F(Listener, FailsToStartWhenAnyPortCannotBeOpened) {
  listener->stop();
  // The first binding is good, so a listener that opened it must still report failure and not stay
  // half running.
  const port_binding one_unusable[] = {ports[0], {ports[1].port, "not an address"}};
  EXPECT_FALSE(listener->start(one_unusable));
  EXPECT_FALSE(listener->is_running());
}

TEST_F(Listener, ListensThroughTheApplicationsOwnFunctions) {
  struct wire {
    byte_vector incoming;
    byte_vector outgoing;
  } link;
  const auto read = [](void* handle, void* data, int /*capacity*/, void* sender, void* /*argument*/) {
    // Taking the datagram out makes the next read return 0, which stands for nothing waiting.
    const byte_vector datagram = std::exchange(static_cast<wire*>(handle)->incoming, {});
    const udp_endpoint from = loopback_port(9);
    // The sender address has to be filled in as a socket would do it, because the listener takes
    // the peer from there.
    std::memcpy(sender, from.data(), from.size());
    std::ranges::copy(datagram, static_cast<std::uint8_t*>(data));
    return static_cast<int>(datagram.size());
  };
  const auto send = [](void* handle, const void* data, int length, const void* /*destination*/, void* /*argument*/) {
    std::copy_n(static_cast<const std::uint8_t*>(data), length,
                std::back_inserter(static_cast<wire*>(handle)->outgoing));
    return length;
  };

  const auto pool = std::make_shared<chunked_buffer_pool>(buffer_pool_settings{.buffer_size = 1452});
  listener = std::make_shared<simple_acceptor_interface>(worker.thread(), pool);
  listener->set_message_handler(&handler);
  ASSERT_TRUE(listener->start(ports, {.read = read, .send = send, .handle = &link}));
  EXPECT_EQ(listener->native_socket(), std::nullopt);

  link.incoming = request("01");
  EXPECT_TRUE(worker.run_until([&] { return !link.outgoing.empty(); }));
  EXPECT_EQ(link.outgoing, reply("01", "01"));
  // The listener outlives this function but link does not, so it must stop using the handle before
  // link is destroyed.
  listener->stop();
}

TEST_F(Listener, MayBeStoppedAndReleasedByItsHandler) {
  // The temporary holds the fixture's last reference and dies at the end of the statement, while
  // the listener is still inside the call to its handler.
  handler.while_handling = [&] { std::exchange(listener, nullptr)->stop(); };
  peer.send(first_port, request("01"));
  EXPECT_TRUE(worker.run_until([&] { return listener == nullptr; }));
}

class Acceptor : public ::testing::Test {
 protected:
  ~Acceptor() override { network->stop(); }

  void start(acceptor_settings settings = {}) {
    acceptor = std::make_shared<UDPAcceptor>(handler, network, std::move(settings));
    acceptor->start();
    ASSERT_TRUE(network->start_single({.local_ip = "127.0.0.1"}));
  }

  void deliver(const byte_vector& datagram) {
    // Bypasses the socket, yet names the peer as sender so that replies reach it through the
    // network.
    acceptor->handleReceive(
        {.wire_bytes = datagram.size(), .buffer = copy_to_buffer(datagram), .sender = peer.endpoint()});
  }

  void deliver_requests(int count) {
    // Distinct ids from 1 up keep the requests from being taken for copies of each other.
    for (std::uint32_t id = 1; count-- > 0; ++id) {
      byte_vector datagram = request("00", push, "00");
      packet_header::set_value31(datagram, id);
      deliver(datagram);
    }
  }

  std::vector<std::uint32_t> handled_ids() const {
    std::vector<std::uint32_t> ids;
    for (const auto& handled : handler->requests) ids.push_back(packet_header::value31(handled.packet.bytes()));
    return ids;
  }

  // The pool is not started, so requests wait until this is called.
  void run_executors() {
    for (const std::size_t index : {0U, 1U}) {
      // An io_service that has run out of work stays stopped, and poll() would return at once
      // without this restart.
      executors->get_io_service(index)->restart();
      executors->get_io_service(index)->poll();
    }
  }

  driven_worker worker;
  raw_peer peer{worker};
  std::shared_ptr<counting_handler> handler = std::make_shared<counting_handler>();
  std::shared_ptr<io_service_pool> executors = std::make_shared<io_service_pool>(io_pool_settings{.threads{.size = 2}});
  std::shared_ptr<UDPNetwork> network =
      std::make_shared<UDPNetworkSimple>(worker.thread(), nullptr, UDPNetworkSimple::dtls_client_mode::off);
  std::shared_ptr<UDPAcceptor> acceptor;
};

TEST_F(Acceptor, SharesItsEncryptionWithTheChannel) {
  start();
  acceptor->set_key(seeded_bytes(24));
  // A 20-byte key is ignored and the 24-byte key stays in force, as the accepted push below shows.
  acceptor->set_key(seeded_bytes(20));
  const channel_end pusher(worker.io());
  const auto push_with_key = [&](const byte_vector& key) {
    pusher.channel->set_key(key);
    pusher.channel->send_request(message_of(push), control_type::single_request);
    deliver(pusher.channel->take_sent().at(0));
  };

  // Same length but other bytes, so decryption fails and the request is dropped. It still used up
  // id 1, which is why the reply below carries id 2 but count 01.
  push_with_key(seeded_bytes(24, 2));
  EXPECT_THAT(handler->requests, IsEmpty());

  push_with_key(seeded_bytes(24));
  ASSERT_THAT(handler->requests, SizeIs(1));
  EXPECT_TRUE(handler->requests[0].encrypted);
  EXPECT_TRUE(pusher.receive(peer.receive()));
  EXPECT_THAT(pusher.owner->replies, ElementsAre(from_hex("0063 0300 02000000 01020304 01")));
}

TEST_F(Acceptor, DropsACopyOfTheRequestItIsHandlingButNotOfOneThatThrew) {
  start();
  // Without executors the handler runs inside deliver(), so the copy arrives while the first is in
  // progress.
  handler->while_handling = [&] { deliver(request("01")); };
  deliver(request("01"));
  EXPECT_THAT(handled_ids(), ElementsAre(1));

  handler->while_handling = [] { throw std::bad_alloc(); };
  // The exception passes out of handleReceive, and the request must not stay marked as in
  // progress, or the resend would be dropped as a copy.
  EXPECT_THROW(deliver(request("02")), std::bad_alloc);
  deliver(request("02"));
  EXPECT_THAT(handled_ids(), ElementsAre(1, 2, 2));
}

TEST_F(Acceptor, ShedsRequestsWhileTooManyWait) {
  start({.executors = executors, .limit = 2});
  deliver_requests(5);
  EXPECT_THAT(handler->requests, IsEmpty());
  run_executors();
  // The oldest are shed: requests 1 and 2 have more than two waiting behind them, while 3 has
  // exactly two and is handled.
  EXPECT_THAT(handled_ids(), ElementsAre(3, 4, 5));
  EXPECT_EQ(acceptor->dropped(), 2U);
}

TEST_F(Acceptor, RecoversFromAFullStack) {
  start({.executors = executors, .limit = 2, .post_each = false});
  deliver_requests(300);
  // The stack holds 2 * 2 + 256 = 260 requests, so 261 to 300 are dropped on delivery.
  EXPECT_EQ(acceptor->dropped(), 300U - (2 * 2 + 256));
  run_executors();
  // A stack gives the newest first. Requests 260 down to 4 are shed because more than two remain
  // below them, and those 257 with the 40 from delivery make 297.
  EXPECT_THAT(handled_ids(), ElementsAre(3, 2, 1));
  EXPECT_EQ(acceptor->dropped(), 297U);
}

TEST_F(Acceptor, ForgetsWaitingRequestsAndCachedRepliesWhenItStops) {
  start({.executors = executors});
  handler->while_handling = [&] {
    deliver(request("02"));
    deliver(request("03"));
    // Set during request 1, this runs during request 2, so request 3 is still waiting when the
    // acceptor stops.
    handler->while_handling = [&] { acceptor->stop(); };
  };
  deliver(request("01"));
  run_executors();
  EXPECT_THAT(handled_ids(), ElementsAre(1, 2));

  acceptor->start();
  // The reply to id 1 was cached before the stop; being handled again shows that the cache was
  // emptied.
  deliver(request("01"));
  run_executors();
  EXPECT_THAT(handled_ids(), ElementsAre(1, 2, 1));
}

}  // namespace
}  // namespace ulvo::testing
