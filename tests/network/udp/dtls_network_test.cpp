/*
 * Runs DTLS clients and servers against each other over real loopback sockets, on the test's own
 * thread, so a test has to turn the worker with run_until or run_while_busy for the networks to
 * get on with their work. Some tests put a relay between the two ends, which records, drops or
 * reorders datagrams; others send hand-made hellos from plain sockets. What arrives at the
 * client's side collects in handler and what the server accepts in acceptor. Tests about timeouts
 * move a manual clock and call the death timers themselves instead of waiting.
 */
#include "dtls_networks.h"
#include "network/dtls/dtls_server.h"
#include "network/dtls_link.h"
#include "network/udp/dtls_server_factory.h"
#include "support/captured_log.h"
#include "support/manual_clock.h"

namespace ulvo::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string as_text(byte_view bytes) { return {bytes.begin(), bytes.end()}; }

// A client that goes only as far as the cookie, on a socket of its own.
struct hello_sender {
  // The cookie has to be answered by the client that asked for it and from the socket it asked
  // from, so the two stay together.
  hello_client client;
  plain_socket socket;
  // Empty until the first cookie has been answered; after that it holds the exact bytes, to be
  // sent again.
  byte_vector with_cookie;
};

// Passes datagrams between a client and a server, and keeps a copy of all it sees.
class DtlsOverUdp : public dtls_networks_test {
 protected:
  // The client takes the relay for its server, and the server sees the relay's address as its
  // peer. That is why tests send from the server to relay.address(), and why `remote` is that
  // address too.
  void connect_through_relay() {
    worker->add_loop_job([this] { return relay_one(); });
    connect(relay.address());
  }

  plain_socket relay;
  // Both directions run together here, swallowed datagrams included. What a test sends from the
  // relay's socket by itself is not added.
  std::string on_the_wire;
  // Sees each datagram first; true swallows it.
  std::function<bool(const std::string& datagram, bool from_server)> intercept;

  // Turns the worker while it waits, since the server answers on this same thread. Gives nullopt
  // when no answer comes in time.
  std::optional<std::string> answer_to(plain_socket& from, const byte_vector& datagram) {
    from.send(as_text(datagram), address_of(*server));
    std::optional<std::string> answer;
    return run_until([&] { return (answer = from.try_receive()).has_value(); }) ? answer : std::nullopt;
  }

  // Sends the hello with its cookie, the first time after asking for the cookie; the server may take it up or not.
  void answer_the_cookie(hello_sender& sender) { answer_the_cookie(sender.client, sender.socket, sender.with_cookie); }
  void answer_the_cookie(hello_client& client, plain_socket& socket, byte_vector& with_cookie) {
    // Only the first call for a sender asks for a cookie. Later calls send the same bytes again,
    // which lets a test repeat an attempt at another time or play a late copy.
    if (with_cookie.empty()) {
      const std::optional<std::string> cookie = answer_to(socket, client.hello());
      // A failed assertion leaves only this helper, with `with_cookie` still empty; the calling
      // test goes on.
      ASSERT_TRUE(cookie);
      with_cookie = client.answer(bytes_of(*cookie));
    }
    // deliver returns once the datagram is waiting at the server, so the run that follows is sure
    // to find it.
    socket.deliver({as_text(with_cookie)}, address_of(*server));
    run_while_busy();
  }

 private:
  // Moves at most one datagram per call. It returns 1 for a swallowed datagram as well, because it
  // was taken off the socket.
  int relay_one() {
    const auto datagram = relay.try_receive();
    if (!datagram) return 0;
    on_the_wire += *datagram;
    // try_receive has just set last_sender. Whatever does not come from the server's address
    // counts as the client's.
    const bool from_server = relay.last_sender == address_of(*server);
    if (!intercept || !intercept(*datagram, from_server)) {
      relay.send(*datagram, address_of(from_server ? *client : *server));
    }
    return 1;
  }
};

TEST_F(DtlsOverUdp, AnEstablishedSessionCarriesFullPayloadsAndNoClearByte) {
  start_server(trusted_authority().issue());
  // The certificate has to be issued by the trusted authority and for this host, or the report
  // below would not be `verified`.
  client->set_dtls_verification(true, host);
  connect_through_relay();
  ASSERT_EQ(first_report(), dtls_status::verified);
  EXPECT_EQ(handler->certificate.issued_to, host);

  // With the record's overhead these are larger than the pool's buffers.
  const std::string request(1432, 'q');
  const std::string reply(1432, 'r');
  // Asking for no DTLS does not open a way around an established session: the request arrives, yet
  // its text must not show on the wire. The simple asynchronous send is refused instead, so the
  // acceptor gets the request once.
  EXPECT_TRUE(say(*client, remote, request, /*use_dtls=*/false));
  EXPECT_FALSE(client->simple_async_send(remote, 0, packet(request)));
  ASSERT_TRUE(run_until_received(*acceptor, 1));
  EXPECT_TRUE(server->send_scattered(acceptor->last.sender, packet(reply), {}, {}));
  ASSERT_TRUE(run_until_received(*handler, 1));

  EXPECT_THAT(acceptor->texts, ElementsAre(request));
  EXPECT_THAT(handler->texts, ElementsAre(reply));
  // The payload of 1432 bytes would fit a buffer of 1452, but the whole record does not, so this
  // shows that the receiver copes with records larger than its pool's buffers.
  EXPECT_GT(handler->last.wire_bytes, 1452U);
  // A run of eight equal letters is long enough that encrypted bytes will not contain it by
  // chance.
  EXPECT_THAT(on_the_wire, Not(HasSubstr("qqqqqqqq")));
  EXPECT_THAT(on_the_wire, Not(HasSubstr("rrrrrrrr")));
  // A known peer has a report of its own, while an address without a session gets the default one.
  EXPECT_NE(server->get_peer_dtls_status(relay.address()), default_certificate_info());
  EXPECT_EQ(server->get_peer_dtls_status(stranger.address()), default_certificate_info());
}

TEST_F(DtlsOverUdp, AForgedPlainDatagramIsCountedButNeitherReportedDeliveredNorObeyed) {
  start_server(certificate::self_signed());
  connect_through_relay();
  ASSERT_EQ(first_report(), dtls_status::not_verified);

  // Starts capturing only after the handshake, so that nothing but the forged datagrams can add a
  // record.
  const captured_log warnings(log_level::warning);
  // Sent from the relay's own socket, these carry the address that each end knows as its peer.
  // Only their content tells them from the real traffic.
  relay.deliver({"forged"}, address_of(*client));
  relay.deliver({"forged"}, address_of(*server));
  run_while_busy();
  EXPECT_THAT(warnings.records(), IsEmpty()) << "a flood of them would fill the log";
  EXPECT_THAT(handler->statuses, ElementsAre(dtls_status::not_verified));
  EXPECT_EQ(client->plain_datagrams_dropped(), 1U);
  EXPECT_EQ(server->plain_datagrams_dropped(), 1U);
  // The session has to outlive the forged datagrams: both directions still work, and still
  // encrypted.
  EXPECT_TRUE(say(*client, remote, "secret request"));
  EXPECT_TRUE(say(*server, relay.address(), "secret reply"));
  ASSERT_TRUE(run_until([&] { return !handler->texts.empty() && !acceptor->texts.empty(); }));
  EXPECT_THAT(handler->texts, ElementsAre("secret reply"));
  EXPECT_THAT(acceptor->texts, ElementsAre("secret request"));
  EXPECT_THAT(on_the_wire, Not(HasSubstr("secret")));
}

TEST_F(DtlsOverUdp, APeerWithARejectedCertificateGetsNoClearByte) {
  // The authority is trusted but the name is not the host the client expects, so the name alone
  // causes the rejection.
  start_server(trusted_authority().issue({.common_name = "other.example.com"}));
  client->set_dtls_verification(true, host);
  connect_through_relay();
  ASSERT_EQ(first_report(), dtls_status::not_verified);
  // The reported status is the same not_verified that a client without verification gets for a
  // self-signed certificate; the certificate's own status tells the two apart.
  EXPECT_EQ(handler->certificate.status, certificate_status::host_mismatch);

  // With verification switched on, a mismatch closes each of these ways to send, also the one that
  // asks for no DTLS.
  EXPECT_FALSE(say(*client, remote, "secret"));
  EXPECT_FALSE(say(*client, remote, "secret", /*use_dtls=*/false));
  EXPECT_FALSE(client->simple_async_send(remote, 0, packet("secret")));
  // Clear text coming from the server's side must not reach the handler either.
  relay.deliver({"clear"}, address_of(*client));
  run_while_busy();
  EXPECT_THAT(handler->texts, IsEmpty());
  EXPECT_THAT(on_the_wire, Not(HasSubstr("secret")));
}

TEST_F(DtlsOverUdp, SurvivesLostFlightsAndDeliversReorderedRecordsInOrder) {
  start_server(certificate::self_signed());
  std::array<int, 2> seen{};
  intercept = [&](const std::string&, bool from_server) {
    // Counts each direction by itself and swallows its first and third datagram: counts 1 and 3
    // are odd and below 4, while 2, 4 and all later ones pass. The handshake can complete only if
    // both ends send again what was lost.
    return ++seen[from_server] % 2 == 1 && seen[from_server] < 4;
  };
  connect_through_relay();
  ASSERT_EQ(first_report(), dtls_status::not_verified);

  for (const bool downstream : {true, false}) {
    std::vector<std::string> records;
    intercept = [&](const std::string& datagram, bool) {
      // In a DTLS record the first byte is the content type, and 0x17 marks application data. Such
      // records are held back for the test to send on itself, while any other record passes.
      const bool is_data = datagram.front() == '\x17';
      if (is_data) records.push_back(datagram);
      return is_data;
    };
    // The same address serves both directions, since the relay is the peer of the client as well
    // as of the server.
    for (const std::string& text : numbered(4)) ASSERT_TRUE(say(downstream ? *server : *client, relay.address(), text));
    ASSERT_TRUE(run_until([&] { return records.size() == 4; }));
    // Records 0, 3, 2, 1 arrive in that order, and the receiver has to hand up 0, 1, 2, 3. So 3
    // and 2 must wait until 1 has come. They go straight to the receiver, past the intercept.
    relay.deliver({records[0], records[3], records[2], records[1]}, address_of(downstream ? *client : *server));
    const recorder& receiver = downstream ? *handler : *acceptor;
    ASSERT_TRUE(run_until_received(receiver, 4));
    EXPECT_EQ(receiver.texts, numbered(4));
  }
}

TEST_F(DtlsOverUdp, FallsBackToPlainUdpWhenTheServerKnowsNoDtls) {
  connect(peer.address());
  // 0x16 is the content type of a handshake record: the client tries DTLS first, though its peer
  // is a plain socket that will never answer in kind.
  EXPECT_EQ(peer.receive().value().front(), '\x16');
  // Where DTLS is not required, data sent before the peer has shown what it speaks goes out in the
  // clear.
  EXPECT_TRUE(say(*client, remote, "early"));
  EXPECT_EQ(peer.receive(), "early");

  // The first plain datagram settles that the peer knows no DTLS, but it is data too: both texts
  // have to arrive, with a single report.
  peer.deliver({"plain", "more"}, address_of(*client));
  ASSERT_TRUE(run_until_received(*handler, 2));
  EXPECT_THAT(handler->statuses, ElementsAre(dtls_status::plain_peer));
  EXPECT_FALSE(client->is_dtls());
  EXPECT_TRUE(say(*client, remote, "clear"));
}

TEST_F(DtlsOverUdp, NeverFallsBackWhenDtlsIsRequired) {
  // The second list names no cipher that exists. The requirement must hold there as well, rather
  // than give way to plain UDP.
  for (const char* ciphers : {"", "no such cipher"}) {
    SCOPED_TRACE(ciphers);
    handler->statuses.clear();
    client->set_dtls_required(true, ciphers);
    connect(peer.address());
    EXPECT_FALSE(say(*client, remote, "secret", /*use_dtls=*/false));
    // The same client serves both rounds and its count goes on, so the difference is compared and
    // not the total.
    const std::uint64_t dropped_before = client->plain_datagrams_dropped();
    // The first one begins with the type byte of a data record and is not counted as plain; the
    // other two are, which makes the 2 below. None of the three is delivered.
    peer.deliver({"\x17 looks like a record", "plain", "more"}, address_of(*client));
    run_while_busy();
    // Anyone could have sent them, so they do not say that the server knows no DTLS.
    EXPECT_THAT(handler->statuses, IsEmpty());
    EXPECT_EQ(client->plain_datagrams_dropped() - dropped_before, 2U);
    EXPECT_THAT(handler->texts, IsEmpty());
    EXPECT_FALSE(say(*client, remote, "secret"));
    // Lets connect start the same client again in the next round.
    client->stop();
  }
}

TEST_F(DtlsOverUdp, TheAsynchronousClientLogsInWithSrp) {
  start_server(certificate::self_signed({.rsa = true}), {{"alice", "right"}});
  // This client is a UDPNetwork and not a UDPNetworkSimple as in the other tests, and its handler
  // answers through wants_dtls that it wants DTLS.
  handler->dtls = true;
  // The wrong password comes first, so the second round also shows that a refused login does not
  // spoil the next one.
  for (const auto& [password, accepted] : {std::pair{"wrong", false}, {"right", true}}) {
    handler->statuses.clear();
    // The fixture keeps the earlier client until the test ends; replacing the pointer here does
    // not stop it.
    client = make<UDPNetwork>(io, udp_network_settings{});
    client->set_dtls_required(true);
    connect(address_of(*server), {"alice", password});
    // A correct login does not vouch for the certificate, which is self-signed and so still
    // reported as not verified.
    EXPECT_EQ(first_report(), accepted ? dtls_status::not_verified : dtls_status::srp_refused);
    // Each client sends its own password as the text, so the acceptor's single "right" shows which
    // of them got through.
    EXPECT_EQ(say(*client, remote, password), accepted);
  }
  ASSERT_TRUE(run_until_received(*acceptor, 1));
  EXPECT_THAT(acceptor->texts, ElementsAre("right"));
}

TEST_F(DtlsOverUdp, AServerDeliversNothingFromASenderWithoutASession) {
  // Has the type byte of a handshake record and enough bytes to pass for one, but no hello behind
  // them.
  const std::string handshake_lookalike = "\x16 and some bytes more than a header";
  // Three servers that must all stay silent: one whose key files are missing, one that was enabled
  // without being made the DTLS owner, and a complete one that simply has no session with the
  // sender.
  const auto without_key = started_network({.accept_handler = acceptor});
  without_key->set_dtls_owner();
  without_key->enable_dtls_server({.key_file = "missing.key", .certificate_file = "missing.pem"});
  const auto without_owner = started_network({.accept_handler = acceptor});
  without_owner->enable_dtls_server({});
  // Even a handler registered for the sender must not make this network pass plain data up.
  without_owner->addHandler(peer.address(), acceptor);
  start_server(certificate::self_signed());

  for (const auto& network : {without_key, without_owner, server}) {
    peer.deliver({"", "plain", handshake_lookalike, "plain", "\x17 looks like data"}, address_of(*network));
    run_while_busy();
    EXPECT_FALSE(say(*network, peer.address(), "secret"));
    EXPECT_FALSE(say(*network, stranger.address(), "secret"));
  }
  EXPECT_THAT(acceptor->texts, IsEmpty());
  EXPECT_EQ(server->get_dtls_handler(peer.address()), nullptr);
  // Of the five datagrams only the two "plain" ones count; the empty one and the two that begin
  // like records do not.
  EXPECT_EQ(server->plain_datagrams_dropped(), 2U);
}

TEST_F(DtlsOverUdp, AnswersAHelloFromANewAddressWithACookieSmallerThanItAndKeepsNothing) {
  start_server(trusted_authority().issue());
  // Whoever forges these addresses can have no more sent to them than it sends itself.
  std::array<hello_sender, 3> victims;
  for (hello_sender& victim : victims) {
    const std::optional<std::string> answer = answer_to(victim.socket, victim.client.hello());
    ASSERT_TRUE(answer);
    EXPECT_LT(answer->size(), victim.client.hello().size());
    // The server holds no state for the address at this point, so a flood of hellos from new
    // addresses costs it no memory for sessions.
    EXPECT_EQ(server->get_dtls_handler(victim.socket.address()), nullptr);
  }
  EXPECT_EQ(server->dtls_handshakes_in_progress(), 0U);
  // Nothing more may follow the one answer: a repeated flight to an address that never replied
  // would undo the limit checked above.
  run_while_busy();
  for (hello_sender& victim : victims) EXPECT_FALSE(victim.socket.try_receive());
}

TEST_F(DtlsOverUdp, RunsABoundedNumberOfHandshakesAtOnceAndGivesUpThoseThatNeverFinish) {
  manual_clock clock;
  start_server(trusted_authority().issue());
  connect(address_of(*server));
  ASSERT_EQ(first_report(), dtls_status::not_verified);
  EXPECT_EQ(server->dtls_handshakes_in_progress(), 0U) << "a finished handshake holds no place";

  // A hello_sender holds an I/O context and so cannot be moved, which a growing vector would need;
  // hence the pointers.
  std::vector<std::unique_ptr<hello_sender>> half_open;
  // The loop runs one past the limit. With places for N handshakes, senders 0 to N-1 fill them,
  // and sender N finds none free and none old enough to displace.
  for (std::size_t count = 0; count <= max_dtls_handshakes_in_progress; ++count) {
    answer_the_cookie(*half_open.emplace_back(std::make_unique<hello_sender>()));
  }
  const auto server_of = [&](const hello_sender& sender) {
    return std::static_pointer_cast<dtls_server>(server->get_dtls_handler(sender.socket.address()));
  };
  EXPECT_EQ(server->dtls_handshakes_in_progress(), max_dtls_handshakes_in_progress);
  EXPECT_NE(server_of(*half_open.front()), nullptr);
  EXPECT_EQ(server_of(*half_open.back()), nullptr);

  // Once the oldest has run for a while, a new one takes its place.
  clock.advance(dtls_handshake_displace_after - std::chrono::milliseconds(1));
  answer_the_cookie(*half_open.back());
  EXPECT_EQ(server_of(*half_open.back()), nullptr) << "not before its time";
  clock.advance(std::chrono::milliseconds(1));
  answer_the_cookie(*half_open.back());
  EXPECT_NE(server_of(*half_open.back()), nullptr);
  EXPECT_EQ(server_of(*half_open.front()), nullptr);
  EXPECT_NE(server_of(*half_open.at(1)), nullptr);
  EXPECT_EQ(server->dtls_handshakes_in_progress(), max_dtls_handshakes_in_progress);

  // What the death timer does when it expires.
  server_of(*half_open.at(1))->on_death_timer();
  EXPECT_NE(server_of(*half_open.at(1)), nullptr) << "not before its time";
  // Together with the steps above the clock has now moved by exactly dtls_handshake_timeout since
  // this handshake began.
  clock.advance(dtls_handshake_timeout - dtls_handshake_displace_after);
  // The temporary pointer from server_of keeps the object alive until the call returns, although
  // the call makes the server let go of it.
  server_of(*half_open.at(1))->on_death_timer();
  EXPECT_EQ(server_of(*half_open.at(1)), nullptr);
  // One less than the limit: the others' timers were not run, so they keep their places whatever
  // their age.
  EXPECT_EQ(server->dtls_handshakes_in_progress(), max_dtls_handshakes_in_progress - 1);
}

// Anyone who receives at their own address can finish handshakes from as many ports as they like.
TEST_F(DtlsOverUdp, GivesUpAnEstablishedPeerThatIsNeitherAChannelNorTakenUp) {
  manual_clock clock;
  start_server(certificate::self_signed());
  struct session {
    std::shared_ptr<UDPNetwork> network;
    std::shared_ptr<recorder> reports = std::make_shared<recorder>();
    udp_endpoint address() const { return address_of(*network); }
  };
  // Waits for the client's report, so the handshake is finished when a session is returned. It
  // uses EXPECT because ASSERT cannot be used in a function that returns a value.
  const auto open_session = [&] {
    session opened{.network = make<UDPNetworkSimple>(*worker, make_pool())};
    EXPECT_TRUE(opened.network->start_single(any_loopback_port));
    opened.network->register_receive_poll();
    opened.network->addHandler(address_of(*server), opened.reports);
    EXPECT_TRUE(run_until([&] { return !opened.reports->statuses.empty(); }));
    return opened;
  };
  // These finish the handshake but never send any data.
  std::vector<session> silent(8);
  for (session& each : silent) each = open_session();
  const session ignored = open_session();
  const session talker = open_session();
  const session channel = open_session();
  const auto own_handler = std::make_shared<recorder>();
  server->addHandler(channel.address(), own_handler);
  // The recorder calls this hook before it returns `takes`, so the choice made here already holds
  // for the datagram at hand. All senders but `ignored` are taken up.
  acceptor->on_datagram = [&](const received_datagram& datagram) {
    acceptor->takes = datagram.sender != ignored.address();
  };

  // The copies share their networks with the originals, so both name the same sessions.
  std::vector<session> everyone = silent;
  everyone.insert(everyone.end(), {ignored, talker, channel});
  const auto known = [&](const session& each) { return server->get_dtls_handler(each.address()) != nullptr; };
  // What the death timer does when it expires.
  const auto expire_timers = [&] {
    for (const session& each : everyone) {
      // A peer given up in an earlier round yields null here and is passed over.
      if (const auto peer = std::static_pointer_cast<dtls_server>(server->get_dtls_handler(each.address()))) {
        peer->on_death_timer();
      }
    }
    run_while_busy();
  };
  EXPECT_EQ(server->dtls_handshakes_in_progress(), 0U);
  ASSERT_TRUE(std::ranges::all_of(everyone, known));

  clock.advance_ms(dtls_unclaimed_peer_timeout.count() - 1);
  expire_timers();
  EXPECT_TRUE(std::ranges::all_of(everyone, known)) << "not before their time";
  EXPECT_TRUE(say(*ignored.network, address_of(*server), "not taken"));
  EXPECT_TRUE(say(*talker.network, address_of(*server), "taken"));
  ASSERT_TRUE(run_until_received(*acceptor, 2));

  // With T for the unclaimed timeout, the clock now stands at T. `ignored` has been there that
  // long with nothing taken and goes; `talker` was taken from 1 ms ago and stays.
  clock.advance_ms(1);
  expire_timers();
  EXPECT_FALSE(known(ignored));
  EXPECT_TRUE(known(talker));
  EXPECT_TRUE(known(channel));
  EXPECT_TRUE(std::ranges::all_of(silent, known)) << "they may not have had our last flight yet";

  // The clock stands at 2T and the talker was last taken from at T - 1, so T + 1 has passed and it
  // goes too.
  clock.advance_ms(dtls_unclaimed_peer_timeout.count());
  expire_timers();
  EXPECT_FALSE(known(talker)) << "nothing taken since";
  // Brings the total to the handshake timeout: 2T plus what remains of it. That longer limit ends
  // the peers that never sent data, while the channel, which has a handler of its own, outlasts
  // them all.
  clock.advance(dtls_handshake_timeout - 2 * dtls_unclaimed_peer_timeout);
  expire_timers();
  EXPECT_TRUE(std::ranges::none_of(silent, known));
  ASSERT_TRUE(known(channel));
  EXPECT_TRUE(say(*channel.network, address_of(*server), "still here"));
  ASSERT_TRUE(run_until_received(*own_handler, 1));
  EXPECT_THAT(own_handler->texts, ElementsAre("still here"));
  EXPECT_THAT(acceptor->texts, ElementsAre("not taken", "taken"));
}

// One who can finish handshakes from as many ports as it likes, and sends from each what is taken up, holds at most so
// many sessions: each new one displaces the one taken from longest ago, never the sender whose stream goes on.
TEST_F(DtlsOverUdp, KeepsABoundedNumberOfPeersWithoutAHandlerAndTheOneItTakesFromStays) {
  manual_clock clock;
  start_server(certificate::self_signed());
  const auto open_session = [&] {
    auto network = make<UDPNetworkSimple>(*worker, make_pool());
    EXPECT_TRUE(network->start_single(any_loopback_port));
    network->register_receive_poll();
    const auto reports = std::make_shared<recorder>();
    network->addHandler(address_of(*server), reports);
    EXPECT_TRUE(run_until([&] { return !reports->statuses.empty(); }));
    // Gives each session a time of its own, so that it is clear which of them is the oldest.
    clock.advance_ms(1);
    return network;
  };
  const auto known = [&](const std::shared_ptr<UDPNetwork>& each) {
    return server->get_dtls_handler(address_of(*each)) != nullptr;
  };
  const auto sender = open_session();
  std::vector<std::shared_ptr<UDPNetwork>> strangers;
  // For a limit of M this opens M + 8 sessions besides the sender's. The sender speaks after
  // strangers 0, 8, 16 and so on, which makes count / 8 + 1 texts so far and keeps it from
  // becoming the oldest.
  for (std::size_t count = 0; count < max_unclaimed_dtls_peers + 8; ++count) {
    strangers.push_back(open_session());
    if (count % 8 == 0) {
      EXPECT_TRUE(say(*sender, address_of(*server), "stream"));
      ASSERT_TRUE(run_until_received(*acceptor, count / 8 + 1));
    }
  }
  run_while_busy();
  EXPECT_TRUE(known(sender));
  // The sender holds one of the M places, so M - 1 strangers remain. Of M + 8 that leaves 9
  // displaced, the first nine to have come.
  EXPECT_EQ(std::ranges::count_if(strangers, known), max_unclaimed_dtls_peers - 1);
  EXPECT_TRUE(std::ranges::none_of(std::span(strangers).first(9), known)) << "the first to come go first";
  EXPECT_TRUE(known(strangers.back()));
}

TEST_F(DtlsOverUdp, AReleasedPeerIsIgnoredUntilItsHolderGoesAndMayThenReturn) {
  start_server(certificate::self_signed());
  std::shared_ptr<DTLSHolder> holder;
  acceptor->on_datagram = [&](const received_datagram& datagram) {
    // The text is stored before this hook runs, so the size is 1 for the first datagram. From the
    // second on nothing is released, and the returned peer can stay.
    if (acceptor->texts.size() > 1) return;
    // Keeping the holder keeps the released peer in its ignored state until the test lets go of
    // it.
    holder = datagram.holder;
    server->removeHandler(datagram.sender);
  };
  connect(address_of(*server));
  ASSERT_EQ(first_report(), dtls_status::not_verified);
  EXPECT_TRUE(say(*client, remote, "first"));
  // The client has not been told of the release, so its send still succeeds; the text just never
  // reaches the acceptor.
  EXPECT_TRUE(say(*client, remote, "after the release"));
  ASSERT_TRUE(run_until_received(*acceptor, 1));
  ASSERT_NE(holder, nullptr);

  holder.reset();
  // first_report gives the front of this list, so without the clearing it would return the report
  // of the first session.
  handler->statuses.clear();
  client->addHandler(remote, handler);
  ASSERT_EQ(first_report(), dtls_status::not_verified);
  EXPECT_TRUE(say(*client, remote, "back"));
  ASSERT_TRUE(run_until_received(*acceptor, 2));
  EXPECT_THAT(acceptor->texts, ElementsAre("first", "back"));
}

// A sender that starts over from the port it had, as a device does when it reboots, is not locked out by the session it
// left behind, whoever handles that; and one who forges its address and port cannot end that session.
TEST_F(DtlsOverUdp, AClientThatStartsOverFromItsPortGetsANewSessionOnceItAnswersTheCookie) {
  const manual_clock clock;  // Nothing times out: only the new handshake can end the old session.
  start_server(certificate::self_signed());
  for (const bool own_handler : {false, true}) {
    SCOPED_TRACE(own_handler ? "a peer with a handler of its own" : "a peer of the accept handler");
    acceptor->texts.clear();
    handler->statuses.clear();
    client = make<UDPNetworkSimple>(*worker, make_pool());
    connect(address_of(*server));
    ASSERT_EQ(first_report(), dtls_status::not_verified);
    const udp_endpoint port = address_of(*client);
    const auto own = std::make_shared<recorder>();
    if (own_handler) server->addHandler(port, own);
    EXPECT_TRUE(say(*client, remote, "before"));
    ASSERT_TRUE(run_until_received(own_handler ? *own : *acceptor, 1));
    // Held to compare and question the old session later on. It has to be given up before the
    // check that nothing else keeps it.
    std::shared_ptr<DTLSHandler> session = server->get_dtls_handler(port);
    // Frees the port for the forger's socket to bind.
    client->stop();
    run_while_busy();

    {
      // The block closes this socket at its end, because the returning client has to bind the same
      // port.
      plain_socket forger(port);
      // Each hello is a new one and gets its cookie, but none is answered from this port. Asking
      // alone must leave the session in place.
      for (int count = 0; count < 100; ++count) {
        hello_client forged;
        const std::optional<std::string> cookie = answer_to(forger, forged.hello());
        ASSERT_TRUE(cookie);
        EXPECT_LT(cookie->size(), forged.hello().size());
        // The cookie of one port opens nothing on another.
        if (count == 0) stranger.deliver({as_text(forged.answer(bytes_of(*cookie)))}, address_of(*server));
      }
      run_while_busy();
    }
    EXPECT_EQ(server->get_dtls_handler(port), session);
    EXPECT_EQ(session->get_state(), dtls_state::established);
    EXPECT_EQ(server->get_dtls_handler(stranger.address()), nullptr);
    EXPECT_EQ(server->dtls_handshakes_in_progress(), 0U);

    handler->statuses.clear();
    client = make<UDPNetworkSimple>(*worker, make_pool());
    // Not done through connect, which starts on any free port: the client has to come back on the
    // one it had.
    ASSERT_TRUE(client->start_single({.local_port = port.port(), .local_ip = "127.0.0.1"}));
    client->register_receive_poll();
    client->addHandler(remote, handler);
    ASSERT_EQ(first_report(), dtls_status::not_verified);
    EXPECT_TRUE(say(*client, remote, "after"));
    // "before" went to the peer's own handler if it had one, and otherwise to the acceptor. With
    // "after" the acceptor thus holds one text or two.
    ASSERT_TRUE(run_until([&] { return acceptor->texts.size() == (own_handler ? 1U : 2U); }));
    EXPECT_EQ(acceptor->texts.back(), "after") << "the new session is a new peer";
    EXPECT_EQ(own->texts, own_handler ? std::vector<std::string>{"before"} : std::vector<std::string>{});
    // The exchange hands over the test's own reference, which ends with this statement. From here
    // on the weak pointer tells whether somebody else still holds the session.
    const std::weak_ptr<DTLSHandler> ended = std::exchange(session, nullptr);
    run_while_busy();
    EXPECT_TRUE(ended.expired()) << "nothing keeps the old session";
    // Ends the new session as well, so that the second round starts without a peer on the server.
    server->removeHandler(port);
    client->stop();
    run_while_busy();
  }
}

// A handshake under way gives way only to a new one of its client, from the same port: a late copy of the hello with
// which it began ends nothing, and a client that begins over and over holds one handshake at a time.
TEST_F(DtlsOverUdp, AHandshakeUnderWayGivesWayToTheNextOfItsClientAlone) {
  const manual_clock clock;
  start_server(trusted_authority().issue());
  // Counts live objects, so ended sessions that something still held would show up in the last
  // check, even if the server no longer listed them.
  const std::int64_t servers_before = dtls_server::live_count();
  auto first = std::make_unique<hello_sender>();
  const udp_endpoint port = first->socket.address();
  answer_the_cookie(*first);
  // A weak pointer, so that the test itself does not keep an ended session alive and spoil that
  // count.
  std::weak_ptr<DTLSHandler> previous = server->get_dtls_handler(port);
  ASSERT_NE(previous.lock(), nullptr);
  // Sends the identical bytes again, as a datagram delivered twice or late would be; the handshake
  // under way must stay the same object.
  answer_the_cookie(*first);
  EXPECT_EQ(server->get_dtls_handler(port), previous.lock());

  // The client begins again from the port that it keeps: closed in between, it could be given to another socket.
  for (int count = 0; count < 50; ++count) {
    // Drains what the server sent for the previous handshake. Otherwise answer_to could take one
    // of those datagrams for the new cookie.
    while (first->socket.try_receive()) {
    }
    hello_client again;
    // Empty each time, so that answer_the_cookie begins with a fresh hello and cookie instead of
    // repeating the last.
    byte_vector with_cookie;
    answer_the_cookie(again, first->socket, with_cookie);
    const auto next = server->get_dtls_handler(port);
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, previous.lock());
    previous = next;
  }
  run_while_busy();
  // Of the 51 handshakes begun from this port one is left, and likewise only one more server
  // object than before.
  EXPECT_EQ(server->dtls_handshakes_in_progress(), 1U);
  EXPECT_EQ(dtls_server::live_count(), servers_before + 1);
}

}  // namespace
}  // namespace ulvo::testing
