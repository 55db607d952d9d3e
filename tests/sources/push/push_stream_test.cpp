/*
 * Pushes whole streams through the rig and checks what the owner receives, over links that lose,
 * delay, reorder and duplicate datagrams. The first suite varies media, path, bonding and DTLS,
 * and decodes the deliveries as an output would before comparing them with the content. The second
 * runs repair, reports, ending and time-out on both a single and a bonded push. The last tests
 * cover redirection to a peer and the split of a multiplex into programs. A sender works by
 * itself, but the receiver moves on only while the test turns the rig.
 */
#include <gmock/gmock.h>

#include <atomic>
#include <thread>

#include "push_rig.h"
#include "sources/sinks/local_sink.h"
#include "support/captured_log.h"
#include "support/manual_clock.h"
#include "support/sender/control_messages.h"

namespace ulvo::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

constexpr std::uint64_t fast = 8'000'000;
// Used with both_ways, so that requests and replies suffer as well as the media.
const link_conditions bad_link{.loss = 0.08, .delay = 2ms, .reordering = 0.1, .duplication = 0.05};
const std::string chacha_key(64, '7');

// Some cases below fill this by position, so the order of the fields matters. The default path is
// a bad one; a case that sets its own must still drop something, as the test checks for that.
struct push_case {
  std::string name;
  sender_media media{};
  sender_path path = both_ways(bad_link);
  sender_bonding bonding = sender_bonding::none;
  bool dtls = false;
};

// GoogleTest finds this by argument-dependent lookup and also takes the test names from it, so
// each name must be unique and made of letters and digits.
void PrintTo(const push_case& each, std::ostream* out) { *out << each.name; }

// What the owner's output does with the packets: a source leaves them encrypted.
byte_vector decoded_stream(const push_owner& owner, const sender_encryption& encryption) {
  const auto sink = std::make_shared<local_sink>(data_sink_settings{.id = "sink"});
  // A configured key is known to the test and set by hand. An agreed key exists only in the source
  // and comes in through set_source_info below.
  if (!encryption.key.empty()) sink->set_decryption("chacha20", encryption.key);
  sink->set_source_info(owner.source->get_source_description(), 1, owner.source->get_key());
  byte_vector bytes;
  for (const delivery& data : owner.deliveries) {
    // A delivery that already has its payload is used as it is; the others are still packets for
    // the sink to decode, in the order of their arrival.
    const buffer_ptr payload = data.payload ? data.payload : sink->decode_buffer(data.packet, 1).payload;
    bytes.insert(bytes.end(), payload.bytes().begin(), payload.bytes().end());
  }
  return bytes;
}

class PushedStream : public ::testing::TestWithParam<push_case> {};

TEST_P(PushedStream, ArrivesByteForByte) {
  const push_case& each = GetParam();
  const byte_vector content = clip();
  push_rig rig(each.dtls ? listener_kind::many_peers_over_dtls : listener_kind::one_peer);
  sender_stream stream{.content = content, .bitrate = fast};
  if (each.media.wide_sequences) {
    // More packets than 16 bits can keep apart.
    stream.declared_packet_rate = 15'000;
    // Three seconds at 15'000 packets a second are 45'000 packets, more than half of the 65'536
    // values of 16 bits, beyond which serial comparison cannot tell older from newer.
    rig.owner.terms.latency = 3000;
  }
  const test_sender sender({.streams = {stream},
                            .media = each.media,
                            .path = each.path,
                            .push = sender_push{.target = rig.address(), .bonding = each.bonding},
                            .dtls = each.dtls ? std::optional(sender_dtls{}) : std::nullopt});

  ASSERT_TRUE(rig.run_until_delivered(packets_in(content))) << rig.owner.deliveries.size();
  EXPECT_TRUE(same_bytes(decoded_stream(rig.owner, each.media.encryption), content));
  // The path may duplicate the request or make the sender repeat it, but the owner is asked once.
  EXPECT_EQ(rig.owner.offers.size(), 1U);
  EXPECT_EQ(rig.owner.source->is_dtls(), each.dtls);
  EXPECT_EQ(rig.owner.source->is_encrypted(), each.media.encryption.cipher != sender_cipher::none);
  // Without a loss the case would pass and prove nothing about repair.
  EXPECT_GT(sender.record().dropped_datagrams, 0U);
  EXPECT_EQ(sender.record().unreadable_datagrams, 0U);
}

// With resends off, parity alone can bring a lost packet back.
sender_media parity_only(sender_fec_code code) { return {.fec = {.code = code}, .retransmit = false}; }
// A pair, a run of three and a single packet, so that parity has to cope with neighbours missing
// together.
const sender_path few_drops{.drop_payload = drop_always({3, 4, 50, 51, 52, 200})};
// The sequence starts 0x80 = 128 packets before 16 bits run over, and the timestamp 9000 units
// below 0x7FFF'FFFF.
const sender_media wrapping{.first_sequence = 0xFF80, .first_timestamp = 0x7FFF'FFFF - 9000};
// The same 128 packets before the limit, here of 20 bits: 0xF'FF80 + 0x80 = 0x10'0000.
const sender_media wrapping_wide{.first_sequence = 0xF'FF80, .wide_sequences = true};
// A cipher without a key, so the two sides have to agree on one.
const sender_media agreed_key{.encryption = {.cipher = sender_cipher::aes256}, .compress = true};

INSTANTIATE_TEST_SUITE_P(
    , PushedStream,
    ::testing::Values(
        push_case{"AcrossTheWraps", wrapping}, push_case{"Compressed", {.compress = true}},
        push_case{"AgreedKey", agreed_key},
        push_case{"ConfiguredKey", {.encryption = {.cipher = sender_cipher::chacha20, .key = chacha_key}}},
        push_case{.name = "Dtls", .dtls = true}, push_case{"TwentyBitSequences", wrapping_wide},
        push_case{"Fec16", parity_only(sender_fec_code::gf16), few_drops},
        push_case{"Fec8", parity_only(sender_fec_code::gf8), few_drops},
        push_case{.name = "Bonded", .media = wrapping, .bonding = sender_bonding::duplicate},
        push_case{.name = "BondedAgreedKey", .media = agreed_key, .bonding = sender_bonding::duplicate},
        push_case{.name = "BondedTwentyBitSequences", .media = wrapping_wide, .bonding = sender_bonding::duplicate},
        push_case{"BondedFec", parity_only(sender_fec_code::gf16), few_drops, sender_bonding::duplicate}),
    ::testing::PrintToStringParamName());

TEST(PushThroughDtls, GoesOnWhateverIsForgedInTheClearFromTheSendersAddress) {
  const byte_vector content = clip();
  push_rig rig(listener_kind::many_peers_over_dtls);
  test_sender sender({.streams = {{.content = content, .bitrate = fast}},
                      .push = sender_push{.target = rig.address()},
                      .dtls = sender_dtls{}});
  // Packets must already be arriving through DTLS, so that the forged datagrams meet a running
  // session.
  ASSERT_TRUE(rig.run_until_delivered(10));
  // An RTP header, a native control packet and a stray byte.
  const std::vector<byte_vector> forged{from_hex("8021 0001 00000000 12345678"),
                                        from_hex("8060 0000 00000000 00000064"), from_hex("00")};
  for (const byte_vector& datagram : forged) sender.send_forged(datagram);
  ASSERT_TRUE(rig.run_until_delivered(packets_in(content)));
  EXPECT_TRUE(same_bytes(decoded_stream(rig.owner, {}), content));
  // Each forged datagram is counted once as dropped, the single byte included, and the stream
  // above came through whole.
  EXPECT_EQ(rig.network()->plain_datagrams_dropped(), forged.size());
}

class EitherPush : public ::testing::TestWithParam<sender_bonding> {
 protected:
  // The default bitrate is low, so the clip lasts while a test looks at reports or errors; tests
  // that need all of the content pass a faster stream.
  sender_settings pushing(sender_stream stream = {.content = clip(), .bitrate = 500'000}) const {
    return {.streams = {std::move(stream)}, .push = sender_push{.target = rig.address(), .bonding = GetParam()}};
  }

  push_rig rig;
};

INSTANTIATE_TEST_SUITE_P(, EitherPush, ::testing::Values(sender_bonding::none, sender_bonding::duplicate),
                         [](const auto& each) { return each.param == sender_bonding::none ? "Single" : "Bonded"; });

// The first resend is lost too, so that only the timer can ask again.
TEST_P(EitherPush, RepairsAGapAfterTheSenderHasPaused) {
  // Exactly 20 packets of 1316 bytes, with indices 0 to 19.
  const byte_vector content = seeded_bytes(20 * 1316);
  sender_settings settings = pushing({.content = content, .bitrate = fast});
  // With no announced end, the receiver gets no hint from the sender once the packets stop.
  settings.media.announce_end = false;
  // Index 5 is lost on attempts 0 and 1 and passes on attempt 2, so two requests are needed.
  settings.path.drop_payload = [](std::uint64_t index, std::uint32_t attempt) { return index == 5 && attempt < 2; };
  const test_sender sender(settings);

  ASSERT_TRUE(rig.run_until_delivered(20));
  EXPECT_TRUE(same_bytes(rig.owner.stream(), content));
}

TEST_P(EitherPush, RepairsTheTailOfAStreamThatHasEnded) {
  const byte_vector content = seeded_bytes(20 * 1316);
  sender_settings settings = pushing({.content = content, .bitrate = fast});
  // Packet 18 reveals the loss of 17, but nothing follows 19, so that gap can be noticed only by
  // what the sender says about its end.
  settings.path.drop_payload = drop_once({17, 19});
  const test_sender sender(settings);

  ASSERT_TRUE(rig.run_until_delivered(20));
  EXPECT_TRUE(same_bytes(rig.owner.stream(), content));
}

TEST_P(EitherPush, ReportsToTheSenderAndKeepsThePasswordOutOfTheLog) {
  // Starts before the sender, so that the lines about the connection are captured too.
  const captured_log log;
  sender_settings settings = pushing();
  settings.push->password = "open-sesame-4711";
  settings.round_trip_ms = 33;
  const test_sender sender(settings);

  // The count of packets in the keep-alive shows that the receiver reports what it has got, not
  // merely that it is alive.
  ASSERT_TRUE(rig.run_until_seen(
      sender, [](const sender_record& seen) { return seen.last_keep_alive && seen.last_keep_alive->packets > 0; }));
  push_source& source = *rig.owner.source;
  // The other direction: the 33 ms set at the sender turn up in the receiver's remote statistics.
  EXPECT_TRUE(rig.run_until([&] { return source.get_remote_statistics()->connection.rtt_ms == 33; }));
  EXPECT_EQ(source.get_session().to_string(), "open-sesame-4711");
  EXPECT_EQ(source.get_remote_address(), "127.0.0.1");
  EXPECT_EQ(source.get_source_type(), source_type::ulvo_push);
  // The session must have been logged, or the missing password on the next line would prove
  // nothing.
  EXPECT_TRUE(log.contains(" session="));
  EXPECT_FALSE(log.contains("sesame"));

  EXPECT_TRUE(source.disconnect(data_error::stopped));
  // The reason is sent five times, which allows for lost datagrams. The rig is not turned here, so
  // disconnect itself has to send them all.
  EXPECT_TRUE(sender.wait_for([](const sender_record& seen) { return seen.disconnect_reasons.size() == 5; }));
}

TEST_P(EitherPush, EndsOnceWithTheSendersReason) {
  test_sender sender(pushing());
  ASSERT_TRUE(rig.run_until_delivered(1));
  sender.disconnect(static_cast<std::uint32_t>(data_error::end_of_file));
  ASSERT_TRUE(rig.run_until([&] { return !rig.owner.errors.empty(); }));
  // A later status check must not add a second error to the sender's reason.
  rig.owner.source->check_connection_status();
  EXPECT_THAT(rig.owner.errors, ElementsAre(data_error::end_of_file));
}

TEST_P(EitherPush, TimesOutAfterTheLatencyWhenThatIsOverTenSeconds) {
  manual_clock clock;
  rig.owner.terms.latency = 15'000;
  sender_settings settings = pushing();
  // No media and empty results for the messages: the sender falls silent, and the manual clock
  // decides for how long.
  settings.media.payload_limit = 0;
  settings.intercept = [](const seen_message&) { return octets{}; };
  const test_sender sender(settings);
  ASSERT_TRUE(rig.run_until_accepted());

  const auto check_after = [&](std::int64_t silence_ms) {
    clock.advance_ms(silence_ms);
    rig.owner.source->check_connection_status();
    // The counter reaches 4 after four turns of the worker, which gives work queued by the check a
    // chance to run before the errors are read.
    return rig.run_until([passes = 0]() mutable { return ++passes > 3; });
  };
  // The silence adds up: at 15'000 ms, the latency itself, the source still waits, and at 15'001
  // it gives up. A fixed limit of ten seconds would fail the first check.
  ASSERT_TRUE(check_after(15'000));
  EXPECT_TRUE(rig.owner.errors.empty());
  ASSERT_TRUE(check_after(1));
  EXPECT_THAT(rig.owner.errors, ElementsAre(data_error::timeout));
}

TEST_P(EitherPush, CanBeQueriedAndStoppedFromAnotherThread) {
  sender_settings settings = pushing({.content = clip(), .bitrate = fast, .loop = true});
  settings.path = both_ways(bad_link);
  const test_sender sender(settings);
  ASSERT_TRUE(rig.run_until_delivered(1));

  std::atomic<bool> enough = false;
  // The thread holds its own pointer to the source. It is declared after the flag it reads, so it
  // is joined before the flag goes.
  const std::jthread other([&, source = rig.owner.source] {
    while (!enough) {
      EXPECT_TRUE(source->get_statistics() && source->is_remote_address("127.0.0.1") && source->reset_statistics());
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(source->stop());
  });
  // Not an ASSERT: returning here would leave the flag unset, and the join in the thread's
  // destructor would wait for ever.
  EXPECT_TRUE(rig.run_until_delivered(500));
  enough = true;
  // The rig has to go on turning while the other thread stops the source, since the worker takes
  // part in the stop.
  EXPECT_TRUE(rig.run_until([&] { return rig.owner.source->is_stopped(); }));
}

TEST(PushSource, RedirectsTheSenderToAPeerAndBack) {
  push_rig rig;
  rig.owner.terms.p2p = true;
  const test_sender sender(
      {.streams = {{.content = clip()}}, .media = {.payload_limit = 0}, .push = sender_push{.target = rig.address()}});
  ASSERT_TRUE(rig.run_until_seen(sender, [](const sender_record& seen) { return !seen.push_replies.empty(); }));
  push_source& source = *rig.owner.source;
  // Kept now, because set_p2p_target replaces the ssrc and the first request must still carry the
  // old one.
  const std::uint32_t first_ssrc = source.get_ssrc();
  EXPECT_EQ(source.get_source_type(), source_type::p2p);

  source.stop_p2p();
  EXPECT_EQ(source.get_source_type(), source_type::ulvo_push);
  source.set_p2p_target({.host = "127.0.0.1", .port = 7000, .remote_port = 7002, .ssrc = 99, .fec = {.enable = true}});
  EXPECT_EQ(source.get_ssrc(), 99U);

  ASSERT_TRUE(rig.run_until_seen(sender, [](const sender_record& seen) { return seen.requests.size() >= 2; }));
  // Compares only the leading fields and ignores what follows. The body must be at least that
  // long, as std::span::first requires.
  const auto starts_with = [&](std::size_t request, const field_writer& fields) {
    return same_bytes(std::span(sender.record().requests[request].body).first(fields.bytes().size()), fields.bytes());
  };
  // Going back is told as port 0 with an empty host and the old ssrc.
  EXPECT_TRUE(starts_with(0, field_writer().u16(0).text("").u32(first_ssrc).u32(8000).u8(0).u16(0)));
  // The redirection carries the target's ports, host and new ssrc, with the latency of 8000
  // unchanged.
  EXPECT_TRUE(starts_with(1, field_writer().u16(7000).text("127.0.0.1").u32(99).u32(8000).u8(3).u16(7002).u8('T')));
}

TEST(PushSource, HandsEachProgramOfAMultiplexToItsOwnSource) {
  const auto payloads = [](std::uint64_t index, sender_payload& payload) {
    // Six payloads of 188 bytes, each filled with its index. Program 0 gets 0 and 3, program 1
    // gets 1 and 4, program 2 gets 2 and 5. Program 1 is not announced below, so its payloads
    // should reach nobody.
    payload = {.bytes = octets(188, static_cast<std::uint8_t>(index)), .program = index % 3};
    return index < 6;
  };
  push_rig rig;
  test_sender sender({.streams = {{.payloads = payloads}},
                      .media = {.payload_limit = 0},
                      .push = sender_push{.target = rig.address(), .multiplex_count = 2}});
  const auto answered = [&](std::size_t requests) {
    return rig.run_until_seen(sender, [&](const sender_record& seen) { return seen.replies.size() >= requests; });
  };
  ASSERT_TRUE(rig.run_until_seen(sender, [](const sender_record& seen) { return !seen.push_replies.empty(); }));
  // A multiplex keeps its ssrc within 16 bits.
  EXPECT_LE(rig.owner.source->get_ssrc(), 0xFFFFU);

  sender.send_request(multiplex_add_request("sport", 2));
  ASSERT_TRUE(answered(1));
  // The sender promised two programs, and the owner is told of none until both are known.
  EXPECT_TRUE(rig.owner.programs.empty());
  sender.send_request(multiplex_add_request("news", 0));
  ASSERT_TRUE(answered(2));
  ASSERT_EQ(rig.owner.programs.size(), 2U);
  EXPECT_EQ(rig.owner.source->get_demultiplexed_sources(), rig.owner.programs);
  // The programs are ordered by number and not by arrival: news with 0 comes before sport with 2,
  // although sport was announced first. The id joins the source's name and the program's.
  EXPECT_EQ(rig.owner.programs[1]->get_id(), "pushed_sport");
  EXPECT_EQ(rig.owner.programs[1]->get_latency(), 8000);

  recording_owner news, sport;
  rig.owner.programs[0]->set_data_handler(&news);
  rig.owner.programs[1]->set_data_handler(&sport);
  // The first message names program 2 and goes to sport alone; the second names none and goes to
  // both.
  sender.send_request(custom_request(1, {'s'}, 2));
  sender.send_request(custom_request(1, {'a'}));
  // Two announcements and two custom messages make four replies.
  ASSERT_TRUE(answered(4));
  sender.set_payload_limit(no_payload_limit);
  // Index 5, the last payload, belongs to sport, so by then news has its share too.
  ASSERT_TRUE(rig.run_until([&] { return sport.deliveries.size() == 2; }));

  const auto payloads_numbered = [](std::uint8_t first, std::uint8_t second) {
    byte_vector bytes(188, first);
    bytes.resize(2 * 188, second);
    return bytes;
  };
  EXPECT_TRUE(same_bytes(news.stream(), payloads_numbered(0, 3)));
  EXPECT_TRUE(same_bytes(sport.stream(), payloads_numbered(2, 5)));
  EXPECT_THAT(news.custom_messages, ElementsAre(bytes_of("a")));
  EXPECT_THAT(sport.custom_messages, ElementsAre(bytes_of("s"), bytes_of("a")));
  // The owner of the multiplex itself gets neither payloads nor messages once the programs exist.
  EXPECT_TRUE(rig.owner.deliveries.empty() && rig.owner.custom_messages.empty());

  rig.owner.source->stop();
  // The test still holds the programs after their source has stopped. They must answer with an
  // empty address and no statistics.
  EXPECT_EQ(rig.owner.programs[0]->get_remote_address(), "");
  EXPECT_FALSE(rig.owner.programs[0]->get_statistics());
}

}  // namespace
}  // namespace ulvo::testing
