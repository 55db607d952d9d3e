// The control half of a native source, its statistics and its set-up.
#include <gmock/gmock.h>

#include "plain_source.h"
#include "scripted_source.h"
#include "sources/native/qos_plan.h"
#include "support/sender/control_messages.h"
#include "support/sender/message_ids.h"

namespace ulvo::testing {
namespace {

using ::testing::ElementsAre;
using NetworkSource = scripted_source_test;

// The wait is the latency, but at least ten seconds, and it is counted from the last media packet.
// Exactly at the limit there is no error yet; one millisecond later there is.
TEST_F(NetworkSource, TimesOutAfterItsLatencyButNoSoonerThanTenSeconds) {
  for (const auto& [latency_ms, patience_ms] : {std::pair(3000, 10'000), std::pair(15'000, 15'000)}) {
    start(latency_ms);
    clock.advance_ms(5000);
    // This packet at five seconds restarts the wait. Without it the first round would be at 15'000
    // ms and long past its ten seconds.
    receive(media(1, "", {}));
    clock.advance_ms(patience_ms);
    // A keep-alive reply with a bad status and a reply to an unknown message are neither errors
    // themselves nor signs of life that put the timeout off.
    source->on_orva_reply(control(reply_message(sender_message::keep_alive, sender_status::not_found)));
    source->on_orva_reply(control(reply_message(999, sender_status::ok)));
    source->check_connection_status();
    EXPECT_TRUE(owner.errors.empty());

    clock.advance_ms(1);
    source->check_connection_status();
    // A failure after the first error is not reported again and does not replace the error code.
    source->on_recv_failed(channel_error::receive_failed);
    EXPECT_THAT(std::exchange(owner.errors, {}), ElementsAre(data_error::timeout));
    EXPECT_EQ(source->get_error_code(), data_error::timeout);
  }
}

TEST_F(NetworkSource, FailsOnAnUnansweredRequestExceptForTheSyncValue) {
  start(1000);
  // This request may stay unanswered without harm. The resume below waits just as long and ends
  // the connection with a timeout.
  ASSERT_TRUE(source->send_msg_243(7));
  clock.advance_ms(10'001);
  // Expired requests are noticed when the channel is serviced, so moving the clock alone would
  // report nothing.
  channel->service();
  EXPECT_TRUE(owner.errors.empty());
  EXPECT_EQ(channel->sent.size(), 2U);

  ASSERT_TRUE(source->resume());
  clock.advance_ms(10'001);
  channel->service();
  EXPECT_THAT(owner.errors, ElementsAre(data_error::timeout));
}

TEST_F(NetworkSource, TurnsEachDtlsResultIntoItsError) {
  // A plain peer is the one status whose meaning depends on the second value: it is fine with
  // false and a handshake error with true.
  const std::tuple<dtls_status, bool, data_error> results[] = {
      {dtls_status::verified, false, data_error::none},
      {dtls_status::plain_peer, false, data_error::none},
      {dtls_status::plain_peer, true, data_error::dtls_handshake_error},
      {dtls_status::failed, false, data_error::dtls_handshake_error},
      {dtls_status::not_verified, false, data_error::certificate_error},
      {dtls_status::srp_refused, false, data_error::wrong_srp_login}};
  for (const auto& [status, turned_off, error] : results) {
    // Each case gets a fresh start, so that no error is left over from the case before.
    start();
    source->on_dtls_report_status(status, turned_off);
    EXPECT_EQ(source->get_error_code(), error);
    source->stop();
  }
}

TEST_F(NetworkSource, KeepsItsSsrcWhenARequestCannotBeSent) {
  start(1000);
  // This name is too long to be sent at all. After it, resume requests that nobody answers are
  // piled up until the channel takes no more, and the limit of 16 keeps that loop from running
  // forever.
  EXPECT_FALSE(source->migrate({.name = std::string(1024, 'n')}));
  while (source->resume()) ASSERT_LE(channel->sent.size(), 16U);
  EXPECT_FALSE(source->migrate({.name = "low"}));
  EXPECT_FALSE(source->seek(seek_mode::byte_offset, 0));
  // A seek that goes out moves the ssrc on by one. Here none did, and a source or channel that had
  // switched anyway would be waiting for a stream that nobody was asked to send.
  EXPECT_EQ(source->get_ssrc(), scripted_source::ssrc);
  EXPECT_EQ(channel->ssrc(), scripted_source::ssrc);
}

TEST_F(NetworkSource, SeeksToTheSequenceOfAByteWhereThatIsKnown) {
  start(1000);
  // 131'600 / 1316 = 100. With a payload size of 0 there is nothing to divide by, so the sequence
  // stays unknown until the reply tells it.
  for (const std::uint32_t payload_size : {1316, 0}) {
    source->set_source_description(source_description{.info = {.payload_size = payload_size}});
    ASSERT_TRUE(source->seek(seek_mode::byte_offset, 131'600));
    EXPECT_EQ(source->seek_sequence(), payload_size != 0 ? std::optional(100U) : std::nullopt);
  }
  EXPECT_EQ(channel->ssrc(), scripted_source::ssrc + 2);

  field_writer blocks;
  // The 42 in the second block is the sequence that the source takes over; the block in front of
  // it has to be passed over.
  blocks.block(field_writer().u32(60).u32(0)).block(field_writer().u64(1'000'000).u32(42));
  const buffer_ptr reply =
      control(reply_message(sender_message::seek, sender_status::ok, field_writer().u8(3), blocks));
  // Replies are matched to the seeks in order, so the first one answers a seek that has been
  // overtaken and must not set the position.
  source->on_orva_reply(reply);
  EXPECT_EQ(source->seek_sequence(), std::nullopt) << "that was the answer to the first seek";
  source->on_orva_reply(reply);
  EXPECT_EQ(source->seek_sequence(), 42U);
}

TEST_F(NetworkSource, DeliversNothingTwiceWhenTheSeekReplyComesAfterTheData) {
  qos.progressive = true;
  start(1000);
  source->options().skip_ssrc_check = true;
  source->set_source_description(source_description{.info = {.payload_size = 1000}});
  ASSERT_TRUE(source->seek(seek_mode::byte_offset, 100'000));
  const auto send_until = [&](std::uint32_t end) {
    // Each call starts again at 100, the sequence of byte 100'000 at 1000 bytes a packet. The
    // second call therefore repeats 100 to 129 before it adds 130 to 159.
    for (std::uint32_t sequence = 100; sequence < end; ++sequence) receive(media(sequence, "0000", bytes_of("x"), 'a'));
    pass(100);
  };
  send_until(130);

  field_writer position;
  position.block(field_writer().u64(1'000'000).u32(100));
  // The reply names the position at which delivery has already begun. If it set the source back
  // there, the thirty repeated packets would be delivered again and the count would be 90 instead
  // of 60.
  source->on_orva_reply(
      control(reply_message(sender_message::seek, sender_status::ok, field_writer().u8(2), position)));
  send_until(160);
  EXPECT_EQ(owner.deliveries.size(), 60U);
}

TEST_F(NetworkSource, KeepsItsClockThroughAPacketWithoutATimestamp) {
  start(1000);
  // From here, a timestamp of 0 lies a minute ahead.
  const std::uint32_t ahead = 0x8000'0000 - 60 * 90'000 - stamp();
  for (std::uint32_t sequence = 1; sequence <= 100; ++sequence) {
    // Packet 50 carries 0, which means no timestamp. Taken as a time it would pull the clock a
    // minute ahead; all the packets together span only one second, so the real timestamps never
    // get that far.
    receive(media(sequence, "00", bytes_of("data"), 'V', sequence == 50 ? 0 : stamp() + ahead));
    pass(10);
  }
  // The last packet is due about one latency from now, 1000 ms or 90'000 ticks, give or take 200
  // ms.
  EXPECT_NEAR(*owner.deliveries.back().max_send_time - now_90khz(), 1000 * 90, 200 * 90);
}

TEST_F(NetworkSource, ReportsTheLastPacketOnceEvenIfItIsLost) {
  start(100);
  EXPECT_EQ(ask(last_packet_request(3)), sender_status::ok);
  for (const std::uint32_t sequence : {1, 2}) receive(media(sequence, "00", bytes_of("data")));
  pass(300);
  EXPECT_TRUE(owner.last_sequences.empty());
  // Packet 3, the announced last one, never arrives. The report waits until the source has moved
  // past the gap, and then comes once, not with each later packet.
  for (std::uint32_t sequence = 4; sequence < 30; ++sequence) receive(media(sequence, "00", bytes_of("data")));
  pass(500);
  EXPECT_THAT(owner.last_sequences, ElementsAre(::testing::Ge(2U))) << "as numbered for the owner";
}

TEST_F(NetworkSource, PassesOnACustomMessageUnlessItIsForAProgram) {
  start();
  EXPECT_EQ(ask(custom_request(1, {1, 2})), sender_status::ok);
  // There is no program 7, so the message is answered with ok and goes no further. An unknown
  // request, in contrast, gets no answer.
  EXPECT_EQ(ask(custom_request(1, {3}, 7)), sender_status::ok);
  EXPECT_EQ(ask(request_message(999)), std::nullopt);
  EXPECT_THAT(owner.custom_messages, ElementsAre(byte_vector{1, 2}));
}

TEST_F(NetworkSource, RefusesAProgramUnlessItWasToldToExpectSome) {
  start();
  // The start above names no number of programs; the next test passes 2 and the same kind of
  // request is accepted.
  EXPECT_EQ(ask(multiplex_add_request("one", 1)), sender_status::not_supported);
}

TEST_F(NetworkSource, AnnouncesItsProgramsTogetherAndRoutesToEach) {
  start(std::nullopt, 2);
  EXPECT_EQ(ask(multiplex_add_request("five", 5)), sender_status::ok);
  // The first program is held back until both are known. Announcing the second one twice does not
  // make a third.
  EXPECT_TRUE(owner.programs.empty());
  for (int repetition = 0; repetition < 2; ++repetition) ask(multiplex_add_request("two", 2));
  ASSERT_EQ(owner.programs.size(), 2U);
  // Programs are listed by number, not by arrival: 2 comes before 5, so the source of program 5 is
  // at index 1.
  EXPECT_EQ(owner.programs[0]->get_id(), "scripted_two");

  recording_owner of_five;
  source->get_demultiplexed_sources().at(1)->set_data_handler(&of_five);
  // The program number sits above the low three bits of the second flag byte: 0x28 >> 3 = 5, 0x10
  // >> 3 = 2 and 0x38 >> 3 = 7. Nobody has 7, and its packet must not fall back to the main owner.
  receive(media(1, "01 28", bytes_of("five")));
  receive(media(2, "01 10", bytes_of("two")));
  receive(media(3, "01 38", bytes_of("nobody's")));
  for (const std::uint32_t program : {5U, 2U, all_programs}) ask(custom_request(1, {1}, program));
  EXPECT_EQ(of_five.stream(), bytes_of("five"));
  // Program 5 gets its own message and the one for all programs.
  EXPECT_EQ(of_five.custom_messages.size(), 2U);
  EXPECT_TRUE(owner.deliveries.empty() && owner.custom_messages.empty());

  ask(last_packet_request(0));
  receive(media(4, "01 28", bytes_of("last")));
  // The main owner hears of the last packet, by the number under which program 5 received it.
  EXPECT_THAT(owner.last_sequences, ElementsAre(of_five.deliveries.back().sequence));
}

TEST_F(NetworkSource, MeasuresRatesLossAndJitter) {
  settings.counters.public_peers = std::make_shared<std::atomic<std::uint64_t>>(0);
  start(200);
  // A hundred packets a second of 1000 bytes; one in twenty is lost, and two in five are 30 ms late.
  for (std::uint32_t sequence = 0; sequence < 400; ++sequence) {
    const std::uint32_t sent_at = stamp() - (sequence % 5 < 2 ? 30 * 90 : 0);
    // 987 bytes of payload, one flag byte and a header of twelve make 1000 bytes. At 95 packets a
    // second that gives the expected 95 * 8000 = 760'000 bits.
    if (sequence % 20 != 5) receive(media(sequence, "00", seeded_bytes(987), 'V', sent_at));
    // The steps of 20, 5 and 5 ms average 10 ms, so arrival is uneven although the rate is a
    // hundred a second.
    pass(sequence % 3 == 0 ? 20 : 5);
    if (sequence % 300 == 99) source->check_connection_status();
  }

  const receive_statistics measured = source->get_statistics()->receive;
  EXPECT_EQ(measured.packet_rate, 95U);
  EXPECT_EQ(measured.bit_rate, 760'000U);
  EXPECT_NEAR(measured.loss_millipercent, 5000, 400);
  EXPECT_EQ(measured.jitter_ms, 30U);
  EXPECT_EQ(measured.latency_ms, 200U);
  EXPECT_THAT(owner.alerts, ElementsAre(std::pair(stream_health::unrecovered_packets, true)));
  // The shared counter may lag behind the source by up to 16384 bytes. The subtraction is
  // unsigned, so a counter that ran ahead would give a huge number and fail too.
  EXPECT_LE(source->get_delivered_bytes() - *settings.counters.public_peers, 16384U);

  EXPECT_TRUE(source->reset_statistics());
  EXPECT_EQ(source->get_statistics()->receive.packets, 0U);
  EXPECT_FALSE(source->is_alert(stream_health::unrecovered_packets));
}

TEST_F(NetworkSource, SortsDelaysIntoBucketsOfItsChangedLatency) {
  start(100);
  // The range of 640 ms is split into 64 buckets of 10 ms, so a packet that is 255 ms late counts
  // in bucket 25.
  source->change_qos(1000, 640, std::nullopt, false);
  receive(media(1, "00", bytes_of("on time")));
  receive(media(2, "00", bytes_of("late"), 'V', stamp() - 255 * 90));
  const std::vector<std::uint64_t> buckets = source->get_delay_histogram();
  EXPECT_EQ(std::tuple(buckets.size(), buckets[0], buckets[25]), std::tuple(64U, 1U, 1U));
}

TEST_F(NetworkSource, RaisesAnAlertWhenNothingIsReleasedForFiveChecks) {
  start(3000);
  int seconds = 0;
  while (owner.alerts.empty() && seconds++ < 100) {
    // Packets without payload keep the connection from timing out but release nothing to the
    // owner.
    receive(media(1, "", {}, 'Y'));
    clock.advance_ms(1000);
    source->check_connection_status();
    channel->service();
  }
  // Five checks of eleven seconds each make 55. The counter stops with the alert, because the loop
  // tests for alerts before it counts.
  EXPECT_EQ(seconds, 5 * 11);
  EXPECT_THAT(owner.alerts, ElementsAre(std::pair(stream_health::low_bitrate, true)));
}

TEST(JitterEstimator, SpacesRequestsByRoundTripJitterAndCongestion) {
  jitter_estimator estimator("test");
  estimator.start(1000);
  const remote_statistics remote{.connection = {.rtt_ms = 40}, .network = {.congestion = 24}};
  for (const std::int32_t transit_ms : {900, 800, 30, 10}) estimator.add({.transit = transit_ms * 90}, remote);
  EXPECT_EQ(estimator.round_trip_interval_ms(remote, false), 60U);
  EXPECT_EQ(estimator.round_trip_interval_ms(remote, true), 50U);
  EXPECT_EQ(estimator.congestion_interval_ms(remote), 100U);

  // The largest possible transit must not overflow or take over the estimate: jitter stops at 2000
  // ms, and the one-way delay is half the round trip of 40 ms.
  for (int i = 0; i < 3; ++i) estimator.add({.transit = INT32_MAX, .now = 100'000}, remote);
  EXPECT_EQ(estimator.jitter_ms(), 2000U);
  EXPECT_EQ(estimator.one_way_delay_ms(), 20U);
}

TEST(QosPlan, ChoosesHighBitrateByStoreSizeAndSenderVersion) {
  const plain_source source({.name = "plain"});
  const auto choice = [&](std::int32_t latency_ms, std::uint32_t rate, version_info version) {
    return choose_high_bitrate(source, {.params = {.max_latency = latency_ms}, .max_packet_rate = rate},
                               {.allow_high = true, .remote_version = version});
  };
  // 200 ms at 40'960 packets a second are 8192 packets, and one packet a second less falls just
  // short. At that size the sender's version decides, with build 41721 the first of 1.14.0 to
  // qualify.
  EXPECT_EQ(choice(200, 40'959, {1, 16, 0, 0}), false);
  EXPECT_EQ(choice(200, 40'960, {1, 14, 0, 41720}), false);
  EXPECT_EQ(choice(200, 40'960, {1, 14, 0, 41721}), true);
  EXPECT_EQ(choice(200, 40'960, {1, 14, 1, 0}), true);
  EXPECT_EQ(choice(50'000, 20'000, {}), std::nullopt);
  // In 32 bits this count would wrap around to 1 and pass for a tiny store, so it has to be
  // computed in a wider type.
  EXPECT_EQ(choice(131'072'000, 32'768, {}), std::nullopt) << "2^32 + 1 packets";
}

TEST(NetworkSourceHelpers, ReadTheFlowValueAndFillInAMissingTimestamp) {
  using helpers = network_source_helpers;
  const byte_vector live = from_hex("0056 0000 00000000 0000 0600  01 2D 00");
  // 0x2D >> 3 = 5 and, below, 0x1D >> 3 = 3. Without its first flag bit the area is used only if
  // the second argument says so.
  EXPECT_EQ(helpers::flow_control_value(live, false, false), 5);
  EXPECT_EQ(helpers::flow_control_value(from_hex("0056 0000 00000000 0000 0600  00 1D 00"), true, false), 3);
  EXPECT_EQ(helpers::flow_control_value(from_hex("0056 0000 00000000 0000 0600  00 1D 00"), false, false),
            std::nullopt);
  // With this type byte the value comes from the header, where the 06 is.
  EXPECT_EQ(helpers::flow_control_value(from_hex("0070 0000 00000000 0000 0600"), false, false), 6);

  helpers reader;
  byte_vector stamped = from_hex("0056 0000 44332211 00000000");
  byte_vector blank = from_hex("0056 0000 00000080 00000000");
  EXPECT_EQ(reader.read_timestamp(stamped, true), 0x11223344U);
  EXPECT_EQ(reader.read_timestamp(blank, true), 0U);
  // The blank timestamp is 0 apart from its top bit. It gets the last one seen, and the top bit is
  // kept: 0x11 | 0x80 = 0x91.
  EXPECT_EQ(blank, from_hex("0056 0000 44332291 00000000"));

  helpers::init_header(stamped, true, 0x01020304);
  // Only the low 16 bits of the number fit, stored low byte first, and the old timestamp is wiped.
  EXPECT_EQ(stamped, from_hex("0071 0000 00000000 04030000"));
}

}  // namespace
}  // namespace ulvo::testing
