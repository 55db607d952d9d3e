/*
 * Runs a DTLS client and server against each other in memory, where a datagram moves only when a
 * test carries it, so that each can be lost, repeated, reordered, damaged or forged. The fixture
 * issues certificates and turns them into settings; a dtls_link built from these has its
 * ClientHello waiting, and exchange() carries flights until both ends fall silent. What the
 * handlers did is then read from the lists of each dtls_end. Time comes from a manual clock, so
 * resends and expiry need no waiting, except in the two tests that also wait in real time.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <thread>

#include "network/dtls/dtls_cookies.h"
#include "network/dtls_link.h"
#include "network/trusted_authority.h"
#include "support/captured_log.h"
#include "support/fixtures.h"
#include "support/wait.h"
#include "wire/dtls_record.h"

namespace ulvo::testing {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Le;
using ::testing::SizeIs;

// trusted() makes the client expect this name, so a certificate issued with default options has to
// be valid for it.
constexpr const char* host = "stream.example.com";

// Settings hold only the paths of key and certificate files, so the folder has to live as long as
// the links made from them. The fixture keeps it until the test ends.
class Dtls : public ::testing::Test {
 protected:
  // The counter gives each identity file names of its own, so a test can present several without
  // one overwriting another.
  dtls_server_settings presenting(const certificate& identity, const std::string& pass_phrase = {}) {
    const auto files = identity.write(folder_.path(), std::to_string(++identities_), pass_phrase);
    return {.key_file = files.key_file, .certificate_file = files.certificate_file, .pass_phrase = pass_phrase};
  }

  // The options change only the server's certificate. The client goes on expecting `host`, so
  // another common_name produces a mismatch.
  dtls_link_settings trusted(const certificate_options& options = {}) {
    return {.server = presenting(trusted_authority().issue(options)),
            .client = {.verify_certificate = true, .expected_host = host}};
  }

  // The server's first flight takes three datagrams.
  dtls_link_settings with_long_chain() {
    dtls_link_settings settings = trusted();
    const certificate middle = trusted_authority().issue({.common_name = "Middle", .is_authority = true});
    // Seventy names of 23 characters, each with two bytes of DER framing, add 1750 bytes to this
    // certificate alone, and the one of the issuer in the middle comes on top.
    settings.server = presenting(middle.issue({.dns_names = std::vector<std::string>(70, "one-of-many.example.com")}));
    return settings;
  }

  // Needs an established link whose `delivered` lists are both empty, because each is compared
  // with exactly one payload. It empties them again, so it can be called repeatedly.
  static void expect_data_both_ways(dtls_link& link) {
    const byte_vector payload = seeded_bytes(1316);
    for (const auto& [from, to] : {std::pair{link.client, link.server}, std::pair{link.server, link.client}}) {
      const byte_vector record = from->seal(payload);
      // The search finds nothing if the first 16 bytes of the payload do not appear in the record,
      // which shows that it did not go out in plain.
      EXPECT_TRUE(std::ranges::search(record, std::span(payload).first(16)).empty());
      to->receive({record});
      EXPECT_THAT(std::exchange(to->delivered, {}), ElementsAre(payload));
    }
  }

 private:
  temporary_folder folder_;
  int identities_ = 0;
};

TEST_F(Dtls, EstablishesAtEveryMtuWithinThatMtu) {
  dtls_link_settings settings = with_long_chain();
  // The setting itself is the loop variable, so each link is built with the next MTU.
  for (settings.server_mtu = dtls_server::min_mtu; settings.server_mtu <= dtls_server::max_mtu; ++settings.server_mtu) {
    SCOPED_TRACE(settings.server_mtu);
    dtls_link link(settings);
    // The hello is carried by hand, so that the server's first flight can be measured before
    // exchange() takes it away.
    link.server->receive(link.client->take_sent());
    EXPECT_THAT(link.server->sent, SizeIs(3));
    EXPECT_THAT(link.server->sent, Each(SizeIs(Le(settings.server_mtu))));
    link.exchange();
    ASSERT_THAT(link.client->completions, ElementsAre(certificate_status::verified));
    ASSERT_THAT(link.server->completions, ElementsAre(certificate_status::verified));
    expect_data_both_ways(link);
  }
}

TEST_F(Dtls, SurvivesTheLossOfAnyFlight) {
  const dtls_link_settings settings = with_long_chain();
  // The handshake has four flights: hello, the server's first flight, the client's answer and the
  // server's last. Even numbers come from the client.
  for (int lost_flight = 0; lost_flight < 4; ++lost_flight) {
    SCOPED_TRACE(lost_flight);
    dtls_link link(settings);
    // The count lives in the lambda and starts at 0 for each link. Once a flight is emptied the
    // receiver has nothing to answer, so exchange() returns with the handshake unfinished.
    link.exchange([&, flights = 0](datagrams& flight) mutable {
      if (flights++ == lost_flight) flight.clear();
    });
    ASSERT_FALSE(link.established());
    // A server that has finished may send data, which then overtakes its lost last flight.
    const datagrams early(link.server->completions.empty() ? 0 : 2, bytes_of("early"));
    // Only the loss of flight 3 leaves a server that has finished, so only then are there two
    // payloads to send. The client cannot deliver them yet and has to keep them until its own
    // handshake is done.
    for (const byte_vector& payload : early) link.client->receive({link.server->seal(payload)});

    link.run_resend_timers();
    link.exchange();
    ASSERT_TRUE(link.established());
    // In the other three cases both sides of this comparison are empty.
    EXPECT_EQ(std::exchange(link.client->delivered, {}), early);
    expect_data_both_ways(link);
  }
}

TEST_F(Dtls, WinsBackTheLostLastFlightOfAStandardServer) {
  const openssl_ptr<SSL_CTX> context(SSL_CTX_new(DTLS_server_method()));
  // Keeps OpenSSL from asking the transport for an MTU, so that the one given to open() stays in
  // force.
  SSL_CTX_set_options(context.get(), SSL_OP_NO_QUERY_MTU);
  trusted_authority().issue().present_in(context.get());
  dtls_session server(nullptr);
  ASSERT_TRUE(server.open(*context, dtls_role::server, dtls_server::max_mtu));

  dtls_link link(trusted());
  // Reading runs OpenSSL's own handshake and retransmission, with nothing of dtls_server's.
  const auto answer = [&] {
    datagrams flight;
    for (const byte_vector& datagram : link.client->take_sent()) {
      server.feed(datagram);
      std::uint8_t unused = 0;
      // The byte read is of no interest: the call is made for the handshake work that OpenSSL does
      // inside it.
      SSL_read(server.native_handle(), &unused, 1);
      for (const buffer_ptr& reply : server.take_flight())
        flight.emplace_back(reply.bytes().begin(), reply.bytes().end());
    }
    return flight;
  };
  link.client->receive(answer());
  // This is the server's last flight. Taking it without handing it to the client is the loss.
  ASSERT_THAT(answer(), SizeIs(1));

  // `answer` feeds the server only what the client has sent, so the last flight can come again
  // only after the client repeats its own. Each poll moves the client's clock on by 10 ms until
  // that happens.
  EXPECT_TRUE(wait_until([&] {
    link.clock.advance(std::chrono::milliseconds(10));
    link.client->handler->check_state_timeout();
    link.client->receive(answer());
    return !link.client->completions.empty();
  }));
}

TEST_F(Dtls, EstablishesOverALinkThatLosesRepeatsAndReorders) {
  const dtls_link_settings settings = with_long_chain();
  for (std::uint32_t seed = 0; seed < 30; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    dtls_link link(settings);
    // Ends as well when either side gives up, so a failure shows in the assertion below and not as
    // an endless loop.
    while (!link.established() && link.client->expired.empty() && link.server->expired.empty()) {
      link.exchange([&](datagrams& flight) {
        // exchange() hands over only flights that hold something, so front() exists.
        flight.push_back(flight.front());
        std::ranges::shuffle(flight, random);
        // Drops each datagram with a chance of two in five, after the shuffle, so the repeated one
        // or its original can survive alone. A flight may also be lost entirely.
        std::erase_if(flight, [&](const byte_vector&) { return random() % 5 < 2; });
      });
      link.run_resend_timers();
    }
    ASSERT_TRUE(link.established());
    expect_data_both_ways(link);
  }
}

TEST_F(Dtls, RepeatsTheLastFlightsOnlyUntilDataArrives) {
  dtls_link link(trusted());
  link.exchange();
  // Both ends have finished, yet the client cannot know whether its last flight will be asked for,
  // so it repeats it once the interval has passed. The server sends nothing unasked.
  link.run_resend_timers();
  EXPECT_THAT(link.server->sent, IsEmpty());
  const datagrams repeated = link.client->take_sent();
  ASSERT_THAT(repeated, SizeIs(1));

  // Data from the other side proves that it has finished. From then on the client stops repeating,
  // and the server leaves even a late copy of the client's flight unanswered.
  expect_data_both_ways(link);
  link.run_resend_timers();
  link.server->receive(repeated);
  EXPECT_THAT(link.client->sent, IsEmpty());
  EXPECT_THAT(link.server->sent, IsEmpty());
}

TEST_F(Dtls, ResendsEverLessOftenAndGivesUpOnASilentPeerAfterThirtySeconds) {
  dtls_link link(trusted());
  // Copies the hello without taking it, so `sent` keeps one entry and matches the single 0 in
  // client_sends below. The server's answer is never carried, which leaves both ends facing a
  // silent peer.
  link.server->receive(link.client->sent);
  const std::int64_t start_ms = now_ms();
  std::vector<std::int64_t> client_sends{0};
  std::size_t server_sends = link.server->sent.size();
  auto& server = static_cast<dtls_server&>(*link.server->handler);
  // The limit of 40 s only ends the loop if the client never gives up.
  while (link.client->expired.empty() && now_ms() - start_ms < 40'000) {
    link.clock.advance(std::chrono::milliseconds(1));
    link.client->handler->check_state_timeout();
    link.server->handler->check_state_timeout();
    // The io_context is not run here, so the death timer's handler is called by hand every 100 ms
    // of simulated time.
    if ((now_ms() - start_ms) % 100 == 0) server.on_death_timer();
    if (link.client->sent.size() > client_sends.size()) client_sends.push_back(now_ms() - start_ms);
  }
  // 122 ms, doubled each time up to 2 s, and the last within the 30 s.
  std::vector<std::int64_t> expected{0, 122, 366, 854, 1830, 3782};
  while (expected.back() + 2000 <= 30'000) expected.push_back(expected.back() + 2000);
  // The gaps are 122, 244, 488, 976 and 1952 ms and then 2000 ms each, which puts the last send at
  // 29,782 ms.
  EXPECT_EQ(client_sends, expected);
  EXPECT_THAT(link.client->expired, ElementsAre(link.address));
  // The first millisecond beyond the 30 s.
  EXPECT_EQ(now_ms() - start_ms, 30'001);
  EXPECT_THAT(link.server->expired, SizeIs(1));
  // Counts datagrams, not flights, so it relies on the server's flight fitting into one datagram.
  // With the long chain it would take three.
  EXPECT_EQ(link.server->sent.size() - server_sends, expected.size() - 1) << "the server keeps to the same times";
}

// Selects what repeats the client's flights below: the handler's own check_state_timeout, or a
// schedule kept by the simulation, in which case the handler's timer is not called.
enum class client_resends { ours, standard };

// 150 ms each way and a loss in each direction, in simulated time, with every timer that can end the handshake
// running: the resends of both ends and the server's death timer. A standard client resends its last flight after 1 s,
// then after twice as long each time, and begins at 1 s again with each flight of its own.
bool establishes_over_a_long_lossy_link(const dtls_link_settings& settings, client_resends resends, double loss,
                                        std::uint32_t seed) {
  dtls_link link(settings);
  std::mt19937 random(seed);
  std::bernoulli_distribution lost(loss);
  // Keyed by the time of arrival in milliseconds. Datagrams with the same time keep the order in
  // which they were sent, so the link delays and loses but does not reorder.
  std::multimap<std::int64_t, std::pair<std::shared_ptr<dtls_end>, byte_vector>> under_way;
  const auto send = [&](const std::shared_ptr<dtls_end>& to, const datagrams& flight) {
    for (const byte_vector& datagram : flight) {
      if (!lost(random)) under_way.emplace(now_ms() + 150, std::pair{to, datagram});
    }
  };
  datagrams client_flight;
  std::int64_t client_wait_ms = 1000;
  std::int64_t client_resend_ms = 0;
  auto& server = static_cast<dtls_server&>(*link.server->handler);
  // 6000 steps of 10 ms make 60 s, well beyond the 30 s after which a silent peer is given up.
  for (int step = 0; step < 6000; ++step) {
    if (datagrams flight = link.client->take_sent(); !flight.empty()) {
      send(link.server, flight);
      // Only a flight that differs from the remembered one starts the schedule afresh. The same
      // flight sent again leaves the running wait alone.
      if (resends == client_resends::standard && flight != client_flight) {
        client_flight = std::move(flight);
        client_wait_ms = 1000;
        client_resend_ms = now_ms() + client_wait_ms;
      }
    }
    send(link.client, link.server->take_sent());
    // Delivers whatever is due. Replies collect in `sent` and leave at the start of the next step,
    // 10 ms later.
    while (!under_way.empty() && under_way.begin()->first <= now_ms()) {
      auto arrival = under_way.extract(under_way.begin());
      arrival.mapped().first->receive({arrival.mapped().second});
    }
    if (link.established()) return true;
    if (!link.client->expired.empty() || !link.server->expired.empty()) return false;

    link.clock.advance(std::chrono::milliseconds(10));
    if (resends == client_resends::ours) {
      link.client->handler->check_state_timeout();
    } else if (now_ms() >= client_resend_ms) {
      send(link.server, client_flight);
      // A flight sent at 0 s is repeated at 1, 3, 7 and 15 s, since the waits are 1, 2, 4 and 8 s.
      client_wait_ms *= 2;
      client_resend_ms = now_ms() + client_wait_ms;
    }
    // The server's timers run in both modes, as its resends and its death timer are part of what
    // is tested.
    link.server->handler->check_state_timeout();
    server.on_death_timer();
  }
  return false;
}

TEST_F(Dtls, EstablishesOverALongLinkThatLosesMuchInBothDirections) {
  const dtls_link_settings settings = with_long_chain();
  for (const client_resends resends : {client_resends::ours, client_resends::standard}) {
    for (const double loss : {0.2, 0.3}) {
      // Collects the seeds, so that a failure names each run to repeat. A seed fixes the losses,
      // which makes that run come out the same again.
      std::vector<std::uint32_t> failed;
      for (std::uint32_t seed = 0; seed < 10; ++seed) {
        if (!establishes_over_a_long_lossy_link(settings, resends, loss, seed)) failed.push_back(seed);
      }
      EXPECT_THAT(failed, IsEmpty()) << "at a loss of " << loss
                                     << (resends == client_resends::ours ? "" : ", standard");
    }
  }
}

TEST(DtlsCookies, AdmitOnlyTheAddressAndPortTheyWereGivenToForOneRenewalOfTheSecret) {
  manual_clock clock;
  const captured_log log;  // so that every line it writes is made
  const asio::ip::udp::endpoint peer{asio::ip::address_v4::loopback(), 4000};
  const asio::ip::udp::endpoint next_port{peer.address(), 4001};
  const asio::ip::udp::endpoint next_address{asio::ip::make_address("127.0.0.2"), 4000};
  const dtls_cookies cookies;
  hello_client client;

  // The first hello carries no cookie, so it is answered and not admitted. The answer must be
  // smaller than the hello: whoever forges a sender's address then gains nothing by it.
  const dtls_cookies::screening first = cookies.screen(client.hello(), peer);
  EXPECT_FALSE(first.admitted);
  // Stops the test before the next line could read beyond a datagram that holds only a header.
  ASSERT_GT(first.answer.bytes().size(), dtls_record_header_size);
  EXPECT_EQ(first.answer.bytes()[dtls_record_header_size], 3) << "HelloVerifyRequest (RFC 6347, section 4.2.1)";
  EXPECT_LT(first.answer.bytes().size(), client.hello().size());

  const byte_vector repeated = client.answer(first.answer.bytes());
  EXPECT_TRUE(cookies.screen(repeated, peer).admitted);
  // The same cookie fails with only the port changed and with only the address changed, so both
  // take part in it.
  for (const auto& elsewhere : {next_port, next_address}) EXPECT_FALSE(cookies.screen(repeated, elsewhere).admitted);
  EXPECT_FALSE(dtls_cookies().screen(repeated, peer).admitted) << "each has a secret of its own";
  // Starts with the byte of a handshake record, so a look at the content type alone would let it
  // pass. The rest is arbitrary.
  byte_vector lookalike = seeded_bytes(200);
  lookalike.front() = static_cast<std::uint8_t>(dtls_content_type::handshake);
  EXPECT_FALSE(cookies.screen(lookalike, peer).answer) << "no answer to what is not a hello";
  // Sent from another port, so the cookie does not fit even where the damage spares it, and an
  // answer may be due each time.
  for_each_damaged(repeated, 300, [&](byte_view damaged) {
    EXPECT_LE(cookies.screen(damaged, next_port).answer.bytes().size(), damaged.size()) << "nothing to amplify";
  });

  // After one lifetime a new secret is in use, but cookies made with the one before still count.
  // After a second lifetime that one is gone too. A client that got its cookie just before a
  // renewal can therefore still finish.
  clock.advance(dtls_cookies::secret_lifetime);
  EXPECT_TRUE(cookies.screen(repeated, peer).admitted);
  clock.advance(dtls_cookies::secret_lifetime);
  EXPECT_FALSE(cookies.screen(repeated, peer).admitted);
}

// A server tells a client that starts over from the same port by the random of its hello.
TEST(DtlsClientHello, CarriesARandomDrawnForEachHandshakeAndRepeatedWithTheCookie) {
  // Record header (13), handshake header (12), client version (2).
  constexpr std::size_t random_at = 27;
  const asio::ip::udp::endpoint peer{asio::ip::address_v4::loopback(), 4000};
  const dtls_cookies cookies;
  hello_client client;
  // A view into `client`; it stays valid below because answer() does not change the stored hello.
  const byte_view hello = client.hello();
  const dtls_cookies::screening verify_request = cookies.screen(hello, peer);
  const byte_vector repeated = client.answer(verify_request.answer.bytes());

  const std::optional<dtls_client_random> drawn = read_client_hello_random(hello);
  ASSERT_TRUE(drawn);
  EXPECT_TRUE(std::ranges::equal(*drawn, hello.subspan(random_at, drawn->size())));
  // The hello with the cookie is a new datagram but belongs to the same handshake, so its random
  // has to be the same. A second client draws another.
  EXPECT_EQ(read_client_hello_random(repeated), drawn);
  EXPECT_NE(read_client_hello_random(hello_client().hello()), drawn);

  const auto changed = [&](std::size_t at, std::uint8_t value) {
    byte_vector copy(hello.begin(), hello.end());
    copy.at(at) = value;
    return copy;
  };
  // In turn: the server's answer in place of a hello; application data (23) as the content type;
  // epoch 1, which a first hello cannot have; a fragment that starts at offset 1; and a hello cut
  // one byte before the end of its 32-byte random.
  for (const byte_vector& other :
       {byte_vector(verify_request.answer.bytes().begin(), verify_request.answer.bytes().end()), changed(0, 23),
        changed(4, 1), changed(21, 1), byte_vector(hello.begin(), hello.begin() + random_at + 31)}) {
    EXPECT_EQ(read_client_hello_random(other), std::nullopt) << "not the first fragment of a first hello";
  }
  // Damage may spare the random, so no particular result is expected. The calls only have to
  // return.
  for_each_damaged(repeated, 300, [](byte_view damaged) { (void)read_client_hello_random(damaged); });
}

TEST_F(Dtls, RealTimersResendAndRemoveOnlyThePeerThatNeverFinishes) {
  const dtls_link_settings settings = trusted();
  dtls_link finished(settings);
  // As for a peer with a handler of its own, which is not given up once its handshake has finished.
  static_cast<dtls_server&>(*finished.server->handler).keep_peer();
  finished.exchange();
  expect_data_both_ways(finished);

  dtls_link stalled(settings);
  // The server has answered a hello and will hear nothing more. With its timer cleared, the client
  // stays silent, so each later datagram comes from the server.
  stalled.server->receive(stalled.client->take_sent());
  stalled.client->handler->clear_handshake_timer();
  // The clock runs ten times as fast as the waits, so that the half minute of a handshake passes in seconds. Only the
  // death timer can end the resends and let the context run out of work.
  const std::jthread fast_clock([&](const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      stalled.clock.advance(std::chrono::milliseconds(10));
    }
  });
  // Returns early once no work is left, and otherwise after `patience`.
  stalled.io.run_for(patience);
  EXPECT_THAT(stalled.server->expired, ElementsAre(stalled.address));
  EXPECT_GT(stalled.server->sent.size(), 1U);
  EXPECT_THAT(stalled.client->sent, IsEmpty());
  // Only the dtls_end still owns the server, so no pending timer keeps a handler alive after its
  // peer was removed.
  EXPECT_EQ(stalled.server->handler.use_count(), 1);

  // The clock has moved far beyond the limit of a handshake by now, and a finished peer must still
  // be kept.
  finished.io.run_for(patience);
  EXPECT_THAT(finished.server->expired, IsEmpty());
  EXPECT_THAT(finished.client->expired, IsEmpty());
}

TEST_F(Dtls, AcceptsABadCertificateOnlyAsFarAsItWasTold) {
  const dtls_server_settings self_signed = presenting(certificate::self_signed());
  const dtls_server_settings other_host = trusted({.common_name = "other.example.com"}).server;
  // The status is reported in each case, accepted or not. Without verification a self-signed
  // certificate passes. With it, a wrong name is fatal only if the settings say which name to
  // expect.
  const std::tuple<dtls_link_settings, certificate_status, bool> cases[] = {
      {{self_signed, {.verify_certificate = false}}, certificate_status::self_signed, true},
      {{self_signed, {.verify_certificate = true}}, certificate_status::self_signed, false},
      {{other_host, {.verify_certificate = true}}, certificate_status::host_mismatch, true},
      {{other_host, {.verify_certificate = true, .expected_host = host}}, certificate_status::host_mismatch, false},
  };
  for (const auto& [settings, status, accepted] : cases) {
    dtls_link link(settings);
    link.exchange();
    // The result can be read after a refusal as well, so a caller can tell why it happened.
    EXPECT_EQ(link.client->handler->get_verification_result().status, status);
    EXPECT_EQ(link.established(), accepted);
    EXPECT_EQ(link.client->failures.empty(), accepted);
  }
}

TEST_F(Dtls, ExchangesNothingWithAServerWhoseCertificateItRejected) {
  dtls_link link(trusted({.common_name = "other.example.com"}));
  link.exchange();
  // After the rejection neither a record from the server nor a plain datagram may reach the
  // application, and the plain one must not turn the client into one that talks without DTLS.
  link.client->receive({link.server->seal(bytes_of("sealed")), bytes_of("plain")});
  link.run_resend_timers();
  // Exactly one failure: what arrives afterwards adds no second report.
  EXPECT_THAT(link.client->failures, ElementsAre(dtls_status::not_verified));
  EXPECT_THAT(link.client->delivered, IsEmpty());
  // An empty result means that the payload is held back. A client that has met a plain peer would
  // pass it on unencrypted.
  EXPECT_THAT(link.client->seal(bytes_of("password")), IsEmpty());
  EXPECT_THAT(link.client->sent, IsEmpty());
}

TEST_F(Dtls, HandsOnThePlainAnswerOfAServerWithoutDtls) {
  dtls_link_settings uninitialised = trusted();
  // No cipher matches this name, so the client's context cannot be set up. A plain answer has to
  // be handled the same way all the same.
  uninitialised.client.ciphers = "NO-SUCH-CIPHER";
  for (const dtls_link_settings& settings : {trusted(), uninitialised}) {
    dtls_link link(settings);
    EXPECT_EQ(link.client_ready, settings.client.ciphers.empty());
    link.client->receive({bytes_of("plain")});
    EXPECT_THAT(link.client->failures, ElementsAre(dtls_status::plain_peer));
    // The datagram that reveals a plain server is itself data and must not be lost.
    EXPECT_THAT(link.client->delivered, ElementsAre(bytes_of("plain")));
    // From here on payloads go out as they are, up to 1500 bytes. One more byte is refused.
    EXPECT_THAT(link.client->seal(seeded_bytes(1500)), seeded_bytes(1500));
    EXPECT_THAT(link.client->seal(seeded_bytes(1501)), IsEmpty());
  }
}

TEST_F(Dtls, DropsPlainDatagramsWithoutAWordOnceEstablishedOrWhereDtlsIsRequired) {
  // Anyone who forges the peer's address can send these; an RTP header is what a stream's peer would send.
  const datagrams forged{{0x80, 0x21, 0x00, 0x01, 0, 0, 0, 0, 0x12, 0x34, 0x56, 0x78}, bytes_of("again"), {}};
  dtls_link_settings required = trusted();
  required.client.required = true;
  // DTLS is not required on this link: here it is the finished handshake that shuts out plain
  // datagrams. On the other link the handshake has yet to run, and the setting does it.
  dtls_link established(trusted());
  established.exchange();
  dtls_link handshaking(required);

  for (dtls_link* link : {&established, &handshaking}) {
    for (const auto& end : {link->client, link->server}) end->receive(forged);
    link->exchange();
    ASSERT_TRUE(link->established());
    EXPECT_THAT(link->client->failures, IsEmpty());
    EXPECT_THAT(link->client->delivered, IsEmpty());
    // This also checks the server: a forged datagram in its `delivered` list would fail the
    // comparison with a single payload.
    expect_data_both_ways(*link);
  }
}

TEST_F(Dtls, WhereDtlsIsRequiredTakesAPlainAnswerForTheServersOnlyOnceItsHandshakeIsGivenUp) {
  dtls_link_settings required = trusted();
  required.client.required = true;
  enum class plain { none, before, after };
  for (const plain when : {plain::none, plain::before, plain::after}) {
    SCOPED_TRACE(static_cast<int>(when));
    dtls_link link(required);  // whose server never hears the client
    // Too early to be believed, so there is no failure yet, but the client remembers it and
    // reports it when the handshake expires.
    if (when == plain::before) link.client->receive({bytes_of("plain")});
    EXPECT_THAT(link.client->failures, IsEmpty());
    while (link.client->expired.empty()) link.run_resend_timers();
    // The first plain datagram after the expiry is reported, the second is not reported again.
    if (when == plain::after) link.client->receive({bytes_of("plain"), bytes_of("more")});
    // A vector of none or one entry: without a plain answer the handshake just expires.
    EXPECT_EQ(link.client->failures, std::vector(when == plain::none ? 0 : 1, dtls_status::plain_peer));
    EXPECT_THAT(link.client->delivered, IsEmpty());
  }
}

TEST_F(Dtls, AuthenticatesSrpUsers) {
  // The cipher checked below authenticates the server with an RSA certificate besides SRP, so the
  // key has to be RSA.
  dtls_link_settings settings = trusted({.rsa = true});
  // The name ana occurs twice and the first entry counts: her second password is refused below.
  settings.users = {{"ana", "first"}, {"ben", "other"}, {"ana", "second"}};

  settings.client.login = {"ana", "first"};
  dtls_link accepted(settings);
  accepted.exchange();
  ASSERT_TRUE(accepted.established());
  EXPECT_THAT(accepted.client->handler->get_verification_result().cipher_desc, HasSubstr("SRP-RSA-AES-256-CBC-SHA"));
  expect_data_both_ways(accepted);

  // In turn: a known name with a password that does not count, an unknown name, and no login at
  // all.
  for (const srp_user& login : {srp_user{"ana", "second"}, srp_user{"eve", "first"}, srp_user{}}) {
    SCOPED_TRACE(login.name);
    settings.client.login = login;
    dtls_link refused(settings);
    refused.exchange();
    EXPECT_THAT(refused.server->completions, IsEmpty());
    // Without a login the client offers no cipher of SRP, so the server has none in common with it.
    EXPECT_THAT(refused.client->failures,
                ElementsAre(login.name.empty() ? dtls_status::failed : dtls_status::srp_refused));
    // The server reports a refusal of its own only for the unknown name. For a wrong password it
    // completes nothing and reports nothing, and the client alone learns of it.
    EXPECT_EQ(refused.server->failures, std::vector(login.name == "eve" ? 1 : 0, dtls_status::srp_refused));
  }
}

TEST_F(Dtls, LoadsTheServersKeyOrPassesNothing) {
  const dtls_server_settings good = presenting(certificate::self_signed(), "open sesame");
  // The client offers a single cipher, so finding it in the server's description shows that the
  // client's list decides.
  dtls_link link({.server = good, .client = {.ciphers = "ECDHE-ECDSA-CHACHA20-POLY1305"}});
  link.exchange();
  EXPECT_THAT(link.server->handler->get_verification_result().description, HasSubstr("CHACHA20"));

  const std::string foreign_key = presenting(certificate::self_signed()).key_file;
  // In turn: a wrong pass phrase, none, a certificate file that does not exist, and a key that
  // loads but belongs to another certificate.
  for (const dtls_server_settings& bad :
       std::vector<dtls_server_settings>{{good.key_file, good.certificate_file, "wrong"},
                                         {good.key_file, good.certificate_file, ""},
                                         {good.key_file, "missing.pem", good.pass_phrase},
                                         {foreign_key, good.certificate_file}}) {
    dtls_link broken({.server = bad});
    EXPECT_FALSE(broken.server_ready);
    // A server without a usable key drops the hello and the plain datagram alike. The client in
    // the same position hands plain data on; a server must not, or it would accept streams without
    // encryption.
    broken.server->receive({broken.client->sent.front(), bytes_of("plain")});
    EXPECT_THAT(broken.server->delivered, IsEmpty());
    EXPECT_THAT(broken.server->sent, IsEmpty());
  }
}

TEST_F(Dtls, SendsAPayloadWholeOrNotAtAll) {
  dtls_link link(trusted());
  link.exchange();
  // One record holds at most 16384 bytes of plain text. One byte more would need a second record,
  // so it is refused and not split.
  EXPECT_THAT(link.server->seal(seeded_bytes(16385)), IsEmpty());
  EXPECT_THAT(link.server->seal({}), IsEmpty());
  datagrams payloads;
  // The sizes go up to and beyond the 1452 bytes of the buffers that get_buffer() returns, so
  // larger payloads need room from elsewhere.
  for (const std::size_t size : {1U, 1420U, 1452U, 1500U, 16384U}) {
    payloads.push_back(seeded_bytes(size));
    link.client->receive({link.server->seal(payloads.back())});
  }
  EXPECT_EQ(link.client->delivered, payloads);
}

TEST_F(Dtls, DeliversRecordsInOrderAndDrainsTheBacklogBehindAGap) {
  dtls_link link(trusted());
  link.exchange();
  datagrams payloads;
  datagrams records;
  // Each payload has its own length and seed, so a record that is swapped, lost or repeated shows
  // in the comparison.
  for (std::uint32_t i = 0; i < 130; ++i) {
    payloads.push_back(seeded_bytes(20 + i, i));
    records.push_back(link.server->seal(payloads.back()));
  }

  // Record 0 is delivered, 2 and 3 wait for the missing 1, and the second copy of 0 is dropped.
  // When 1 arrives it releases all three, which makes four.
  link.client->receive({records[0], records[2], records[3], records[0]});
  EXPECT_THAT(link.client->delivered, SizeIs(1));
  link.client->receive({records[1]});
  EXPECT_THAT(link.client->delivered, SizeIs(4));

  // Record 4 never comes. The clock stands still, so it must be the 125 records behind the gap
  // that end the wait, and in the end each of them has to be out, in order.
  link.client->receive({records.begin() + 5, records.end()});
  payloads.erase(payloads.begin() + 4);
  EXPECT_EQ(link.client->delivered, payloads);
}

TEST_F(Dtls, SendsOnOneThreadWhileItReceivesOnAnother) {
  dtls_link link(trusted());
  link.exchange();
  const datagrams payloads(2000, seeded_bytes(188));
  // Each handler seals on one thread and receives on the other. Each `delivered` list is written
  // by one thread only and read after the join, so what the threads share lies within the
  // handlers.
  const auto carry = [&](const dtls_end& from, dtls_end& to) {
    for (const byte_vector& payload : payloads) to.receive({from.seal(payload)});
  };
  std::thread upstream([&] { carry(*link.client, *link.server); });
  carry(*link.server, *link.client);
  upstream.join();
  EXPECT_EQ(link.client->delivered, payloads);
  EXPECT_EQ(link.server->delivered, payloads);
}

TEST_F(Dtls, DeliversEveryRecordOfADatagram) {
  dtls_link link(trusted());
  link.exchange();
  const datagrams payloads{seeded_bytes(10), seeded_bytes(900)};
  byte_vector datagram;
  // Puts two records one after the other into a single datagram. The first comes out of
  // handle_receive, the second out of next_plaintext, which receive() calls until nothing is left.
  for (const byte_vector& payload : payloads)
    std::ranges::copy(link.client->seal(payload), std::back_inserter(datagram));
  link.server->receive({datagram});
  EXPECT_EQ(link.server->delivered, payloads);
}

TEST_F(Dtls, DeliversNoDamagedRecordAndRecovers) {
  dtls_link link(trusted());
  link.exchange();
  const byte_vector payload = seeded_bytes(40);
  // The record is sealed once, so each damaged copy derives from the same sequence number.
  for_each_damaged(link.client->seal(payload), 500, [&](byte_view damaged) {
    link.server->receive({{damaged.begin(), damaged.end()}});
  });
  // One delivery is allowed, as a copy may still contain the whole record. Further ones count as
  // repeats.
  EXPECT_THAT(link.server->delivered, SizeIs(Le(1U)));

  // A forged sequence number opens a gap, which holds records back for a while.
  for (int i = 0; i < 500; ++i) link.server->receive({link.client->seal(payload)});
  EXPECT_THAT(link.server->delivered, Each(payload));
  // expect_data_both_ways needs an empty list to start from.
  link.server->delivered.clear();
  expect_data_both_ways(link);
}

}  // namespace
}  // namespace ulvo::testing
