// The push and pull sources on real sockets, against the test sender.
#include "inputs/rist/main_profile/rist_mp_pull_source.h"
#include "inputs/rist/main_profile/rist_mp_push_source.h"
#include "inputs/udp/rtp_rig.h"
#include "network/dtls/dtls_handler.h"
#include "network/trusted_authority.h"
#include "support/captured_log.h"
#include "support/fixtures.h"
#include "support/sender/rist/rist_packets.h"
#include "support/sender/rist/rist_test_sender.h"
#include "support/sender/udp_relay.h"
#include "support/shifted_clock.h"

namespace ulvo::testing {
namespace {

using ::testing::ElementsAre;

constexpr double bitrate = 8'000'000;
// The latency leaves time for several requests for the same packet, and the bit rate lies well
// above that of the streams sent here.
const rist_settings patient{.bitrate = 50'000'000, .latency_ms = 3000};

// What the push and the pull tests share: waiting for a whole stream, and waiting for a failure.
// The base class depends on Source, so its members are found only through `this->`.
template <class Source>
class tunnel_source_rig : public source_rig<Source> {
 public:
  tunnel_source_rig() : source_rig<Source>(patient) {}

  void expect_stream(const byte_vector& content) {
    // Rounded up, so that a last datagram that is only partly filled counts too: one byte more
    // than a full datagram makes two payloads.
    const std::size_t payloads = (content.size() + ts_datagram_size - 1) / ts_datagram_size;
    // The count only ends the wait. A payload that came twice or in the wrong place also raises
    // it, and shows in the comparison of the bytes below.
    EXPECT_TRUE(this->run_until([&] { return this->owner.count() >= payloads; }));
    EXPECT_TRUE(same_bytes(this->owner.stream(), content));
  }

  // Runs the source until its first alert, which has to be the only one and say that it is
  // offline, and returns the error code for the caller to compare.
  data_error failure() {
    EXPECT_TRUE(this->run_until([&] { return !this->owner.alerts.empty(); }));
    EXPECT_THAT(this->owner.alerts, ElementsAre(stream_health::offline));
    EXPECT_EQ(this->source->get_status(), connection_state::offline);
    return this->source->get_error_code();
  }
};

using push_rig = tunnel_source_rig<rist_mp_push_source>;

class pull_rig : public tunnel_source_rig<rist_mp_pull_source> {
 public:
  // Configures and starts the source at once, so the sender has to exist already: its port is read
  // here and replaces any port in the config.
  pull_rig(const rist_test_sender& sender, rist_mp_config config = {}, const std::string& dtls_host_name = {}) {
    if (config.host.empty()) config.host = "localhost";
    config.port = sender.port();
    EXPECT_TRUE(source->config(config));
    EXPECT_TRUE(source->start({.dtls_host_name = dtls_host_name}));
    // The I/O has not been run since the start, so no answer can have changed the status yet.
    EXPECT_EQ(source->get_status(), connection_state::connecting);
  }
};

byte_vector short_stream() { return numbered_stream(1, 20 * ts_packets_per_datagram); }

// Each loss is to be repaired within the latency from its sending. What the source has not read yet waits in its
// socket, and the answers to its requests wait behind it: where every datagram is read slowly, as under Wine on a busy
// machine, a whole clip sent at once left seconds of that before a gap's answer, and each request repeated meanwhile
// added an answer more. A stream this long still loses several packets to the link.
byte_vector lossy_stream() { return reshaped_clip({}, 120 * ts_packets_per_datagram); }

TEST(RistMainProfile, PullsEveryFramingWholeOverALossyLink) {
  const byte_vector content = lossy_stream();
  // Plain framing first, then a GRE sequence number and reduced headers in turn, each of these two
  // with null packets deleted.
  for (const rist_framing& framing : {rist_framing{}, rist_framing{.gre_sequence = true, .delete_nulls = true},
                                      rist_framing{.reduced_headers = true, .delete_nulls = true}}) {
    const rist_test_sender sender({.content = content,
                                   .bitrate = bitrate,
                                   .framing = framing,
                                   .to_receiver = {.loss = 0.1, .reordering = 0.05, .duplication = 0.02},
                                   .from_receiver = {.loss = 0.1, .spare_first = 1}});
    pull_rig rig(sender, {.reduced_headers = true});
    rig.expect_stream(content);
    EXPECT_EQ(rig.source->get_remote_address(), "127.0.0.1:" + std::to_string(sender.port()));

    const rist_sender_record record = sender.record();
    // Without a single resend the link would have lost nothing, and the whole stream would say
    // nothing about repair.
    EXPECT_GT(record.resends, 0U);
    // The stream was compared with the content as it was before the deletion, so a count above
    // zero also shows that the source put the null packets back.
    EXPECT_EQ(record.deleted_nulls > 0, framing.delete_nulls);
    // The header form that the sender does not use must not come back to it: no full header for
    // reduced framing, and no reduced one otherwise, although the source's config has
    // reduced_headers set in every round.
    EXPECT_EQ(framing.reduced_headers ? record.full_headers : record.reduced_headers, 0U);
    EXPECT_EQ(record.malformed, 0U);
  }
}

TEST(RistMainProfile, TakesAPushOnADualStackSocketAndAnswersWithFullHeaders) {
  const byte_vector content = lossy_stream();
  push_rig rig;
  rig.source->config({});
  ASSERT_TRUE(rig.source->start({.port = rig.port}));
  // No sender is known yet, so the address is only the port that the source listens on.
  EXPECT_EQ(rig.source->get_remote_address(), std::to_string(rig.port));
  EXPECT_EQ(rig.source->get_status(), connection_state::offline);

  rist_test_sender sender({.content = content,
                           .bitrate = bitrate,
                           .push_port = rig.port,
                           .framing = {.reduced_headers = true, .gre_sequence = true, .delete_nulls = true},
                           .to_receiver = {.loss = 0.05}});
  rig.expect_stream(content);
  // The stream may be complete before a report has reached the sender, so this is waited for
  // separately.
  EXPECT_TRUE(rig.run_until([&] { return sender.record().report_blocks > 0; }));
  // The counts are never negative, so a sum of zero means that both are zero. The sender itself
  // uses reduced headers here, and still gets full ones.
  EXPECT_EQ(sender.record().reduced_headers + sender.record().malformed, 0U);

  sender.leave();
  EXPECT_EQ(rig.failure(), data_error::remote_stream_closed);
  rig.source->stop();
  // Nothing runs the rig's I/O from here on, so the farewells have to be on their way by the time
  // stop returns.
  EXPECT_TRUE(wait_until([&] { return sender.record().farewells == 3; }));
}

// One stranger that reports through the tunnel from sixteen inner ports must not multiply what the sender is sent.
TEST(RistMainProfile, AsksTheSenderOnceForEachLossWhateverStrangersReport) {
  push_rig rig;
  rig.source->config({});
  ASSERT_TRUE(rig.start());
  asio::ip::udp::socket stranger(rig.io, loopback_port(0));
  const auto strangers_report = [&] {
    // The inner ports 3000 to 3015, all through one outer socket, so they differ only inside the
    // tunnel.
    for (std::uint16_t port = 3000; port < 3016; ++port) {
      const octets report = sending::encode({.form = sending::tunnel_form::reduced,
                                             .source_port = port,
                                             .destination_port = port,
                                             .payload = sending::empty_receiver_report(0x9999'0000)});
      stranger.send_to(asio::buffer(report), loopback_port(rig.port));
    }
  };
  // The first round goes out before the sender exists, so the strangers' reports are waiting when
  // its stream begins.
  strangers_report();
  const byte_vector content = lossy_stream();
  rist_test_sender sender(
      {.content = content, .bitrate = bitrate, .push_port = rig.port, .to_receiver = {.loss = 0.05}});
  const std::size_t payloads = (content.size() + ts_datagram_size - 1) / ts_datagram_size;
  auto next_reports = std::chrono::steady_clock::now();
  EXPECT_TRUE(rig.run_until([&] {
    if (std::chrono::steady_clock::now() >= next_reports) {
      strangers_report();
      // Counted from the time that was due, not from now, so a round that comes late does not slow
      // the pace of ten a second.
      next_reports += std::chrono::milliseconds(100);
    }
    return rig.owner.count() >= payloads;
  }));
  EXPECT_TRUE(same_bytes(rig.owner.stream(), content));
  const rist_sender_record record = sender.record();
  // The upper limit below would hold trivially if nothing had been lost.
  EXPECT_GT(record.resends, 0U);
  // Where the answer is late, as on a busy machine, the source asks again, and counts that request too.
  EXPECT_LE(record.resends, rig.statistics().recovery.requested) << "each request sent once, not to sixteen ports";
  EXPECT_EQ(record.malformed, 0U) << "all of it to the sender's own inner port";
}

// A stranger's three packets with an odd SSRC have the listener take it as plain RTP; the sender after it is RIST.
TEST(RistMainProfile, RepairsThePushOfASenderThatCameAfterAStrangerTakenAsPlainRtp) {
  push_rig rig;
  rig.source->config({});
  ASSERT_TRUE(rig.start());
  asio::ip::udp::socket stranger(rig.io, loopback_port(0));
  for (const int sequence : {700, 701, 702}) {
    const octets datagram = sending::encode({.form = sending::tunnel_form::reduced,
                                             .source_port = 1968,
                                             .destination_port = 1968,
                                             .payload = rtp_packet({.sequence = sequence, .ssrc = 0x7777'0001})});
    stranger.send_to(asio::buffer(datagram), loopback_port(rig.port));
  }
  // The three payloads have to be delivered before the silence begins, as the totals below count
  // on them.
  ASSERT_TRUE(rig.run_until([&] { return rig.owner.count() == 3; }));
  // It falls silent for longer than the latency.
  const bool nothing_ends_the_wait = wait_until(
      [&] {
        // A context that ran out of work is stopped, and poll would return at once without the
        // restart. The condition stays false, so the source's timers run for the whole 3000 + 600
        // ms.
        rig.io.restart();
        rig.io.poll();
        return false;
      },
      std::chrono::milliseconds(patient.latency_ms + 600));
  EXPECT_FALSE(nothing_ends_the_wait);

  const byte_vector content = lossy_stream();
  const rist_test_sender sender(
      {.content = content, .bitrate = bitrate, .push_port = rig.port, .to_receiver = {.loss = 0.05}});
  const std::size_t payloads = (content.size() + ts_datagram_size - 1) / ts_datagram_size;
  EXPECT_TRUE(rig.run_until([&] { return rig.owner.count() >= 3 + payloads; }));
  const byte_vector received = rig.owner.stream();
  // Taking a subspan from beyond the end would be undefined, so the test stops here if too little
  // came.
  ASSERT_GE(received.size(), 3 * ts_datagram_size);
  // The owner keeps the stranger's three datagrams at the front, so the sender's content is
  // compared from behind them.
  EXPECT_TRUE(same_bytes(byte_view(received).subspan(3 * ts_datagram_size), content));
  EXPECT_GT(sender.record().resends, 0U);
}

// A NAT between the two gives the sender's port a new number halfway: the tunnel goes on with it.
TEST(RistMainProfile, FollowsAPushFromItsRebindedPort) {
  push_rig rig;
  rig.source->config({});
  ASSERT_TRUE(rig.start());
  // The sender only knows the relay's port, and the source only sees the port from which the relay
  // forwards.
  udp_relay nat({.port = 0, .target_port = rig.port});
  const byte_vector content = clip();
  const rist_test_sender sender({.content = content, .bitrate = bitrate, .push_port = nat.port()});
  const std::size_t payloads = (content.size() + ts_datagram_size - 1) / ts_datagram_size;
  // Half of the payloads must have arrived through the old port, or the rebinding would come
  // before there is a stream to follow.
  ASSERT_TRUE(rig.run_until([&] { return rig.owner.count() >= payloads / 2; }));
  nat.rebind();
  // Compares from the first byte, so neither what came before the rebinding nor what came after
  // may be missing or doubled.
  rig.expect_stream(content);
  EXPECT_EQ(rig.source->get_error_code(), data_error::none);
  EXPECT_GT(sender.record().report_blocks, 0U);
}

TEST(RistMainProfile, AnswersRtcpOfAnInnerGroupToThatGroup) {
  push_rig rig;
  rig.source->config({});
  ASSERT_TRUE(rig.start());
  rig.receive(from_hex("0000 0800 45 00 0000 0000 0000 40 11 0000 0A000001 EF00000A 07B0 07B1 0000 0000"
                       "80C9 0001 00001234"),
              rig.peer.local_endpoint());
  // Called by hand, so that the report is due now and not when the timer next expires.
  rig.source->on_rtcp_timer();
  // Filled with zeros and larger than the answer, so a short answer fails the comparisons instead
  // of being read past its end.
  byte_vector answer(1500);
  // The receive below blocks, so the test must not reach it unless a datagram is there.
  ASSERT_TRUE(wait_until([&] { return rig.peer.available() > 0; }));
  rig.peer.receive(asio::buffer(answer));
  // Four bytes of GRE header and 16 of the IPv4 header come before its destination address: 4 + 16
  // = 20.
  EXPECT_TRUE(same_bytes(byte_view(answer).subspan(20, 4), from_hex("EF00000A")));
  // The UDP header starts at 4 + 20 = 24 and has its destination port two bytes in. The port is
  // the 07B1 of the datagram above.
  EXPECT_EQ(reader_at(answer, 26).u16_be(), 1969);
}

TEST(RistMainProfile, SurvivesDamagedDatagrams) {
  push_rig rig;
  rig.source->config({});
  ASSERT_TRUE(rig.start());
  const std::string full = "1000 0800 00000001 45 00 0000 0000 0000 40 11 0000 0A000001 EF00000A 07B0 07B1 0000 0000";
  // These are hex digits, two to a byte, so 2 * 188 of them make the 188 bytes of one packet.
  const std::string thinned = "9021 0001 00000002 00001234 5249 0001 8040 0000" + std::string(2 * 188, '4');
  for (const std::string& datagram : {full + "80C9 0001 00001234", "0000 88B6 07B0 07B1" + thinned, full + thinned,
                                      std::string("0000 88B5 000000000000 2920")}) {
    rig.receive(from_hex("0000 88B5 000000000000 2920"));
    for_each_damaged(from_hex(datagram), 1000, [&](byte_view damaged) { rig.receive(damaged); });
    // Makes the source report from whatever state the damaged datagrams left. Nothing is expected
    // of the result but that the test reaches its end.
    rig.source->on_rtcp_timer();
  }
}

TEST(RistMainProfile, PullsOverIpv6) {
  const rist_test_sender sender({.content = short_stream(), .host = "::1"});
  // The temporary rig lives until the end of the whole statement, so its source still runs while
  // the stream is awaited.
  pull_rig(sender, {.host = "::1"}).expect_stream(short_stream());
}

TEST(RistMainProfile, RefusesWhatCannotWork) {
  const captured_log log;
  // The plain rig, because the constructor of pull_rig expects its config to be accepted.
  source_rig<rist_mp_pull_source> pull(patient);
  EXPECT_FALSE(pull.source->config({.host = "127.0.0.1", .internal_source_ip = "10.10.0.x"}));
  EXPECT_TRUE(log.contains("illegal internal source ip 10.10.0.x"));
  // An address given as empty is refused, while one left out, as in the other tests, is accepted.
  EXPECT_FALSE(pull.source->config({.host = "127.0.0.1", .internal_dest_ip = ""}));

  push_rig push;
  push.source->config({.dtls = true});
  // The group is only given at the start, so the conflict with DTLS cannot show before that.
  EXPECT_FALSE(push.start({.group = "239.255.71.10"}));
  EXPECT_TRUE(log.contains("Wrong combination"));
}

// The login has an empty user name while the source below logs in as another, so only the password
// makes a difference between the examples.
sender_dtls credentials_of(const certificate& identity, const std::string& password) {
  return {.certificate = identity.chain_pem(), .private_key = identity.key_pem(), .srp = sender_login{"", password}};
}

TEST(RistMainProfile, PullsThroughDtlsOnlyFromASenderThatItCanTrust) {
  const certificate issued = trusted_authority().issue({.dns_names = {"stream.example.com"}, .rsa = true});
  const certificate unknown = certificate::self_signed({.rsa = true});
  shifted_clock clock;
  struct example {
    const char* name;
    std::optional<sender_dtls> sender;
    const char* host_name;
    bool no_certificate_check;
    data_error error;
  };
  // A sender is accepted if the password matches and its certificate was issued by the authority
  // for the expected host, or is not checked at all. The example with another password turns the
  // check off, so that only the login can fail.
  for (const example& each : std::vector<example>{
           {"trusted", credentials_of(issued, "secret"), "stream.example.com", false, data_error::none},
           {"unchecked", credentials_of(unknown, "secret"), "stream.example.com", true, data_error::none},
           {"untrusted", credentials_of(unknown, "secret"), "", false, data_error::certificate_error},
           {"other host", credentials_of(issued, "secret"), "other.example.com", false, data_error::certificate_error},
           {"other password", credentials_of(issued, "other"), "", true, data_error::wrong_srp_login},
           {"no DTLS", std::nullopt, "", true, data_error::certificate_error}}) {
    SCOPED_TRACE(each.name);
    const rist_test_sender sender({.content = short_stream(), .dtls = each.sender});
    pull_rig rig(
        sender,
        {.dtls = true, .no_certificate_check = each.no_certificate_check, .srp_user = "a", .srp_password = "secret"},
        each.host_name);
    // A plain answer may be forged, so it counts only once no handshake has come of the hello either.
    if (!each.sender) clock.leap(dtls_handshake_timeout);
    if (each.error != data_error::none) {
      EXPECT_EQ(rig.failure(), each.error);
      // A refused sender must not have got a single payload through before the failure.
      EXPECT_EQ(rig.owner.count(), 0U);
      continue;
    }
    rig.expect_stream(short_stream());
    // Equal exactly when the check was on: an unchecked certificate lets the stream play but must
    // not be shown as verified.
    EXPECT_EQ(rig.source->get_certificate_info().status == certificate_status::verified, !each.no_certificate_check);
    EXPECT_EQ(sender.record().malformed, 0U) << "something was sent in the clear";
  }
}

TEST(RistMainProfile, TakesADtlsPushOnlyWithItsLogin) {
  const temporary_folder folder;
  // The key is written under the pass phrase that the config below has to repeat.
  const certificate::files files = certificate::self_signed({.rsa = true}).write(folder.path(), "server", "phrase");
  push_rig rig;
  rig.source->config(
      {.dtls = true, .srp_user = "studio", .srp_password = "secret"},
      {.private_key_file = files.key_file, .certificate_file = files.certificate_file, .pass_phrase = "phrase"});
  ASSERT_TRUE(rig.start());

  const auto push = [&](int number, std::optional<sender_dtls> dtls) {
    return rist_test_sender({.content = numbered_stream(number, 700), .push_port = rig.port, .dtls = std::move(dtls)});
  };
  // All four push to the same port, the invited one last, so the others get the first chance to
  // take the source. Each sends a stream with another number, so a payload of theirs would show in
  // the comparison.
  const rist_test_sender in_the_clear = push(2, std::nullopt);
  const rist_test_sender without_login = push(3, sender_dtls{});
  const rist_test_sender unknown_user = push(4, sender_dtls{.srp = sender_login{"visitor", "secret"}});
  const rist_test_sender invited = push(1, sender_dtls{.srp = sender_login{"studio", "secret"}});
  rig.expect_stream(numbered_stream(1, 700));
  // The sender in the clear is left out, as it needs no login before it sends. That its payloads
  // were not taken follows from the exact stream above.
  EXPECT_EQ(without_login.record().payloads + unknown_user.record().payloads, 0U);
  EXPECT_TRUE(rig.run_until([&] { return invited.record().report_blocks > 0; }));
}

}  // namespace
}  // namespace ulvo::testing
