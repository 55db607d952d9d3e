/*
 * Checks how the push acceptor answers requests: the status, the terms it grants, and whether a
 * source comes of it. The first cases push with a test sender over the rig's socket and read the
 * reply that the sender recorded. The PushTerms cases build request packets themselves and hand
 * them straight to the acceptor, which gives access to versions, message ids and flags. In both,
 * the owner's verdict and terms are set before the request, since the acceptor asks the owner
 * while it handles it.
 */
#include <gmock/gmock.h>

#include "protocol/messages/address_blocks.h"
#include "push_rig.h"
#include "support/manual_clock.h"

namespace ulvo::testing {
namespace {

// Of the caller's push settings only the bonding is kept; the target is filled in here. The sender
// lives until the return, so the reply is handed back as a value. If no reply comes, the EXPECT
// records it and at(0) throws.
seen_push_reply answer_to_a_push(push_rig& rig, sender_settings settings = {}) {
  if (settings.streams.empty()) settings.streams = {{.content = clip()}};
  settings.push = sender_push{.target = rig.address(), .bonding = settings.push.value_or(sender_push{}).bonding};
  const test_sender sender(settings);
  EXPECT_TRUE(rig.run_until_seen(sender, [](const sender_record& seen) { return !seen.push_replies.empty(); }));
  return sender.record().push_replies.at(0);
}

TEST(PushAcceptor, TurnsTheOwnersRefusalIntoItsStatus) {
  // Different verdicts may share a status: full and limit both become 3.
  const std::pair<data_error, std::uint32_t> cases[] = {{data_error::full, 3},           {data_error::rejected, 8},
                                                        {data_error::authentication, 9}, {data_error::limit, 3},
                                                        {data_error::not_supported, 1},  {data_error::redirected, 7}};
  for (const auto& [verdict, status] : cases) {
    SCOPED_TRACE(error_code_name(verdict));
    push_rig rig;
    rig.owner.verdict = verdict;
    // Every case sets a redirect target, yet it may appear in the reply only with status 7. The
    // checks below expect an empty host and port 0 for the others.
    rig.owner.terms.redirect_host = "other.example.com";
    rig.owner.terms.redirect_port = 2088;
    const seen_push_reply reply = answer_to_a_push(rig);
    EXPECT_EQ(reply.status, status);
    EXPECT_EQ(reply.node_id, "receiver");
    EXPECT_EQ(reply.redirect_host, status == 7 ? "other.example.com" : "");
    EXPECT_EQ(reply.redirect_port, status == 7 ? 2088 : 0);
    EXPECT_FALSE(rig.owner.source);
  }
}

TEST(PushAcceptor, RefusesWhatCannotRunAndStillTakesTheNextSender) {
  for (const sender_bonding bonding : {sender_bonding::none, sender_bonding::duplicate}) {
    const sender_settings ordinary{.push = sender_push{.bonding = bonding}};
    sender_settings too_much = ordinary;
    too_much.streams = {{.content = clip(), .declared_packet_rate = 20'000}};
    push_rig rig;
    // At 20'000 packets a second, 50 seconds of latency cover 1'000'000 packets, and the request
    // is refused. The same latency stays set for the ordinary request at the end, which a single
    // push gets granted, so the rate makes the difference.
    rig.owner.terms.latency = 50'000;
    EXPECT_EQ(answer_to_a_push(rig, too_much).status, sender_status::not_supported);

    // Here the owner's verdict is favourable, but it then declines the finished source. The sender
    // has to learn of that too, instead of getting an ok with nothing behind it.
    rig.owner.takes_sources = false;
    EXPECT_EQ(answer_to_a_push(rig, ordinary).status, sender_status::not_supported);
    EXPECT_FALSE(rig.owner.source);

    rig.owner.takes_sources = true;
    rig.owner.terms.p2p_secondary = true;
    // A secondary peer-to-peer source is possible for a single push but not for a bonded one.
    EXPECT_EQ(answer_to_a_push(rig, ordinary).status,
              bonding == sender_bonding::none ? sender_status::ok : sender_status::error);
  }
}

TEST(PushAcceptor, AnswersARepeatedRequestWithoutASecondSource) {
  push_rig rig;
  // The first datagram back to the sender is lost, so the request is repeated. The owner must
  // still see one offer, and the reply that arrives must name the source made for it.
  const seen_push_reply reply =
      answer_to_a_push(rig, {.path = {.from_receiver = {.drop_indices = {0}}, .spare_start = false}});
  EXPECT_EQ(rig.owner.offers.size(), 1U);
  EXPECT_EQ(reply.ssrc, rig.owner.source->get_ssrc());
  // The owner's default latency, passed on unchanged.
  EXPECT_EQ(reply.latency_ms, 8000U);
}

TEST(PushAcceptor, AgreesNoKeyOverDtls) {
  push_rig rig(listener_kind::many_peers_over_dtls);
  const seen_push_reply reply =
      answer_to_a_push(rig, {.media = {.encryption = {sender_cipher::aes256}}, .dtls = sender_dtls{}});
  // The sender did offer a public key, so the empty key in the reply is the receiver's choice and
  // not for want of an offer.
  EXPECT_FALSE(rig.owner.offers.at(0).public_key.empty());
  EXPECT_TRUE(reply.public_key.empty() && rig.owner.source->get_key().empty());
}

// For the requests that the test sender does not make.
class PushTerms : public ::testing::Test {
 protected:
  // The control header is written last, into the packet that write_packet has filled. Its ssrc
  // stands for the sender's own and comes back in the peer-to-peer case below.
  static buffer_ptr packet_of(const push_source_msg& request, const std::optional<peer_record>& record = {}) {
    const buffer_ptr packet = make_buffer(1452);
    EXPECT_TRUE(write_packet(packet, request, source_info{.max_packet_rate = 100}, source_extra{}, record));
    control_header{.type = control_type::reliable_request, .request_id = 1, .ssrc = 0xCAFE'F00D}.write(packet.bytes());
    return packet;
  }

  // Empty when the acceptor leaves the request to others.
  buffer_ptr answer(const buffer_ptr& packet) {
    // Each call starts without a source and leaves behind the one it made. The owner would
    // overwrite its pointer without stopping the old source, so that is done here. The earlier
    // reply stays readable, as its buffer is separate.
    if (const auto earlier = std::exchange(rig.owner.source, nullptr)) earlier->stop();
    acceptor_reply reply{.buffer = make_buffer(1452)};
    const udp_endpoint sender(asio::ip::address_v4::loopback(), 9);
    return rig.acceptor.on_udp_message({.packet = packet, .sender = sender}, rig.network(), reply) ? reply.buffer
                                                                                                   : buffer_ptr{};
  }

  // For requests that do get a reply; those that may be left unanswered go through answer, whose
  // result can be null.
  push_source_reply reply_to(const push_source_msg& request) {
    return read_message<push_source_reply>(answer(packet_of(request)));
  }

  push_rig rig;
};

TEST_F(PushTerms, GrantsNoMoreFecThanLatencyLimitsAndVersionAllow) {
  const auto fec = [](bool enable, std::uint32_t overhead, std::uint32_t block_ms, char type) {
    return fec_settings{enable, false, overhead, block_ms, static_cast<std::uint8_t>(type)};
  };
  rig.owner.terms.latency = 1000;
  push_source_msg request{.fec = fec(true, 30, 800, 'T'), .version = {1, 7, 1, 14600}};
  // The request describes its FEC but does not ask for any, so none is granted.
  EXPECT_EQ(reply_to(request).fec, fec_settings{});
  request.params.fec_request = 1;
  // The block of 800 ms is cut to 500, half of the latency of 1000.
  EXPECT_EQ(reply_to(request).fec, fec(true, 30, 500, 'T'));
  request.version.build = 14599;
  // One build below 14600, 'T' is replaced by 'U', while the overhead and block limits stay the
  // same.
  EXPECT_EQ(reply_to(request).fec, fec(true, 30, 500, 'U'));

  request.version.build = 14600;
  // The acceptor's settings cap the request: the overhead falls from 30 to 20 and the block from
  // 500 to 100, and the acceptor's type 'U' wins over the requested 'T'.
  rig.acceptor.set_fec_settings(fec(true, 20, 100, 'U'));
  EXPECT_EQ(reply_to(request).fec, fec(true, 20, 100, 'U'));
  EXPECT_EQ(rig.owner.source->get_fec_settings(), fec(true, 20, 100, 'U'));
  rig.acceptor.set_fec_settings(fec(false, 50, 900, 'T'));
  // Now the acceptor's limits are the wider ones, so the requested 30 and the 500 from the latency
  // hold. Its disabled flag still overrides the request's.
  EXPECT_EQ(reply_to(request).fec, fec(false, 30, 500, 'T'));
}

TEST_F(PushTerms, ChoosesTheSsrcAndTheFormOfTheReply) {
  // The ssrc is drawn from the clock, so a fixed clock makes it predictable. The two multiplex
  // forms below keep just its low 16 bits, and a sender that is already connected peer to peer
  // keeps the ssrc from its request.
  const manual_clock clock(0x1234'5678);
  EXPECT_EQ(reply_to({}).ssrc, 0x1234'5678U);
  EXPECT_EQ(reply_to({.header = {message_id::V2_MSG_223}, .has_multiplex_count = true}).ssrc, 0x5678U);
  EXPECT_EQ(reply_to({.header = {message_id::V2_MSG_217}}).ssrc, 0x5678U);
  EXPECT_EQ(reply_to({.p2p_connected = true}).ssrc, 0xCAFE'F00DU);
  // The reply carries its parameters from 9933 on; at 9932 they are left out.
  EXPECT_FALSE(reply_to({.header = {message_id::V2_PUSH_SOURCE, 9932}}).params);
  EXPECT_TRUE(reply_to({.header = {message_id::V2_PUSH_SOURCE, 9933}}).params);
  // These get no reply at all, not a refusal, so that another handler can take them.
  EXPECT_FALSE(answer(packet_of({.unsupported_kind = true})));
  EXPECT_FALSE(answer(packet_of({.header = {static_cast<message_id>(219)}})));

  rig.owner.terms.p2p = true;
  const buffer_ptr with_path = answer(packet_of({.has_peer_record = true}, peer_record{.stream = "studio"}));
  message_reader in(with_path);
  // The reply has to be read first: the reader moves on through the packet, and the flag in the
  // reply tells whether the record follows.
  const auto path = in.read_if<accept_info>(in.read<push_source_reply>().has_accept_info);
  EXPECT_TRUE(path && path->port == 55555 && path->host == "127.0.0.1" && path->ssrc == 0x1234'5678U);
  EXPECT_EQ(rig.owner.source->get_peer_record().value().stream, "studio");
  // This message id gets no such record even though the terms still allow peer to peer.
  EXPECT_FALSE(reply_to({.header = {message_id::V2_MSG_217}}).has_accept_info);
}

TEST_F(PushTerms, SurvivesDamagedRequests) {
  rig.owner.terms.latency = 100;
  const push_source_msg request{.header = {message_id::V2_MSG_217},
                                .params = {.fec_request = 1},
                                .stream_name = "stream",
                                .public_key = {4},
                                .has_peer_record = true,
                                .fec = {.enable = true, .overhead_percent = 10}};
  const buffer_ptr valid = packet_of(request, peer_record{});
  // All are read; as a source is slow to build, only some are taken.
  int count = 0;
  for_each_damaged(valid.bytes(), 500, [&](byte_view damaged) {
    // The 20th, 40th and each further twentieth request is granted, the rest are refused as full.
    // The offer must be readable for the verdict to matter.
    rig.owner.verdict = ++count % 20 == 0 ? data_error::none : data_error::full;
    answer(copy_to_buffer(damaged));
  });
  // The last damaged request may have left the verdict at full, which would refuse the valid one
  // as well.
  rig.owner.verdict = data_error::none;
  EXPECT_EQ(read_message<reply_header>(answer(valid)).status, protocol_status::PROTOCOL_OK);
}

}  // namespace
}  // namespace ulvo::testing
