// How a pull begins, and every way in which it can fail to.
#include <gmock/gmock.h>

#include <atomic>
#include <memory>

#include "pull_rig.h"
#include "support/captured_log.h"
#include "support/fixtures.h"
#include "support/manual_clock.h"
#include "support/sender/control_messages.h"
#include "support/sender/message_ids.h"
#include "support/sender/test_sender.h"

namespace ulvo::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Forty full payloads are 421'120 bits, so the stream lasts about a tenth of a second at its
// bitrate. A different seed gives different content, which lets a test tell two streams apart.
sender_stream short_stream(std::string name = {}, std::uint32_t seed = 1) {
  return {.name = std::move(name), .content = seeded_bytes(40 * 1316, seed), .bitrate = 4'000'000};
}

// Sets unusual values and compares them with what the sender reads from the wire. Some do not
// arrive as they were set: the maximum latency of 2000 is sent as 4000, and the FEC block of 1500
// ms as 1000.
TEST(PullHandshake, SaysWhoWeAreAndWhatWeWant) {
  test_sender sender({.streams = {short_stream()}, .pulls = {.password = std::string(rig_password)}});
  pull_rig rig;
  rig.settings.fec = {.enable = true, .adaptive = true, .overhead_percent = 15, .block_ms = 1500};
  rig.settings.mtu = 1400;
  rig.settings.report_source_flag = true;
  rig.params.unique_id = rig.params.ui_id = std::string(100, 'i');
  rig.params.peer.max_latency = 2000;
  rig.params.on_demand = true;
  // One byte more than the 1420-byte segments of the download tests, so the range below asks for 2
  // packets instead of 1.
  rig.params.request_size = 1421;
  rig.params.arq = false;
  // Everything above has to be set before this, because create() hands the settings and parameters
  // to the source and start() keeps a source that it finds.
  rig.create().set_download_range(5, 999);
  ASSERT_TRUE(rig.connect(sender.port()));

  const sender_record seen = sender.record();
  // The key exchange has to come before the pull, and goes out with an SSRC of 0 since the pull is
  // what brings the SSRC of 100.
  EXPECT_EQ(seen.requests.front().id, sender_message::key_exchange);
  EXPECT_EQ(seen.requests.front().ssrc, 0U);
  const seen_pull& pull = seen.pulls.at(0);
  EXPECT_TRUE(pull.well_formed && pull.encrypted);
  EXPECT_EQ(std::tie(pull.client_id, pull.stream, pull.brand), std::tuple("client", "stream", "Ulvo"));
  EXPECT_EQ(std::tie(pull.flags, pull.info_flags, pull.ssrc, pull.mtu), std::tuple(0x17, 0x0B, 100U, 1400));
  EXPECT_EQ(pull.latency_ms, 4000U);
  EXPECT_EQ(std::tie(pull.fec.enabled, pull.fec.adaptive, pull.fec.block_ms), std::tuple(true, false, 1000U));
  EXPECT_EQ(std::tie(pull.range.value().position, pull.range->end, pull.range->packet_count), std::tuple(5U, 999U, 2U));
  EXPECT_THAT(pull.unique_id, ::testing::StartsWith(std::string(50, 'i')));
}

// The packets of the previous connection may still be under way.
TEST(PullHandshake, NeverTakesTheSsrcOfThePreviousConnection) {
  test_sender sender({.streams = {short_stream()}});
  pull_rig rig;
  // The rig proposes 100 for each first attempt, so a previous SSRC of 100 forces the source on to
  // 101.
  rig.settings.last_ssrc = std::make_shared<std::atomic<std::uint32_t>>(100);
  ASSERT_TRUE(rig.connect(sender.port()));
  EXPECT_EQ(sender.record().pulls.at(0).ssrc, 101U);
}

TEST(PullHandshake, EndsEachRefusalInItsOwnErrorOnce) {
  // Several statuses share an error, as busy and full do, while full with the extra 14 becomes a
  // limit. The last row is no refusal by status: the pull is accepted, but without a stream to
  // describe.
  const std::pair<pull_answer, data_error> refusals[] = {
      {refuse_pull(sender_status::error), data_error::protocol},
      {refuse_pull(sender_status::wrong_magic), data_error::protocol},
      {refuse_pull(sender_status::full), data_error::full},
      {refuse_pull(sender_status::not_supported), data_error::not_supported},
      {refuse_pull(sender_status::busy), data_error::full},
      {refuse_pull(sender_status::qos_error), data_error::unknown},
      {refuse_pull(sender_status::already_connected), data_error::rejected},
      {refuse_pull(sender_status::authentication), data_error::authentication},
      {refuse_pull(sender_status::not_found), data_error::no_source},
      {refuse_pull(sender_status::adaptive), data_error::adaptive_stream},
      {refuse_pull(sender_status::full, 14), data_error::limit},
      {{.describe_stream = false}, data_error::no_source},
  };
  for (const auto& [answer, error] : refusals) {
    test_sender sender({.streams = {short_stream()}, .pulls = {.answers = {answer}}});
    pull_rig rig;
    // Needed for the last row. Without it an accepted pull that describes no stream counts as
    // connected, as PullStream.IsRepairedAlsoWhenItBeginsAfterThePull relies on.
    rig.params.require_source_info = true;
    ASSERT_TRUE(rig.start(sender.port()));
    EXPECT_THAT(rig.run_to_failure(), ElementsAre(error)) << "status " << answer.status;
    // Not even an empty description may reach the owner, since connect() would take it for a
    // connection.
    EXPECT_TRUE(rig.owner.descriptions.empty());
  }
}

TEST(PullHandshake, FailsOnWhatItCannotSendOrStore) {
  sender_stream too_fast = short_stream();
  // At 20'000 packets per second, the 50'000 ms of the first case come to a million packets. The
  // other two cases keep the rig's latency and have to fail for their own reasons.
  too_fast.declared_packet_rate = 20'000;
  test_sender sender({.streams = {too_fast}});
  // The lambdas capture nothing, so they convert to plain function pointers, and each spoils a
  // fresh rig before its source is built.
  const std::pair<void (*)(pull_rig&), data_error> cases[] = {
      {[](pull_rig& rig) { rig.params.peer.max_latency = 50'000; }, data_error::bitrate_times_latency_too_high},
      {[](pull_rig& rig) { rig.settings.stream_name = std::string(1200, 'n'); }, data_error::error},
      {[](pull_rig& rig) { rig.params.local_nic = "no address"; }, data_error::network},
  };
  for (const auto& [spoil, error] : cases) {
    pull_rig rig;
    spoil(rig);
    // A bad local address makes start() itself return false, while the other two cases start and
    // fail later. In all three the owner must still hear of the error, exactly once.
    EXPECT_EQ(rig.start(sender.port()), error != data_error::network);
    EXPECT_THAT(rig.run_to_failure(), ElementsAre(error));
    EXPECT_TRUE(rig.owner.descriptions.empty());
  }
}

// A refused key exchange does not end the connection: the source goes on to its pull, which is
// sent unencrypted and accepted.
TEST(PullHandshake, GoesOnInTheClearWhenTheKeyExchangeIsRefused) {
  test_sender sender({.streams = {short_stream()}, .pulls = {.key_exchange = key_exchange_answer::refuse}});
  pull_rig rig;
  ASSERT_TRUE(rig.connect(sender.port()));
  EXPECT_FALSE(sender.record().pulls.at(0).encrypted);
}

TEST(PullHandshake, TimesOutOnAServerThatNeverAnswers) {
  manual_clock clock;
  test_sender sender({.pulls = {.answers = {ignore_pull()}}});
  pull_rig rig;
  ASSERT_TRUE(rig.start(sender.port()));
  // The clock may move only after the pull has reached the sender. Moved earlier, it would let the
  // wait for the key exchange run out instead of the wait for the pull's answer.
  ASSERT_TRUE(rig.run_until([&] { return !sender.record().pulls.empty(); }));
  // This moves the clock of the code under test. The rig's own waiting in run_for() reads the
  // steady clock directly and goes on in real time.
  clock.advance_ms(10'001);
  EXPECT_THAT(rig.run_to_failure(), ElementsAre(data_error::timeout));
}

TEST(PullHandshake, HandsTheLadderOfAnAdaptiveStreamToItsOwner) {
  test_sender sender({.streams = {{.content = clip(), .bitrate = 500'000}, {.content = clip(), .bitrate = 900'000}},
                      .pulls = {.adaptive = true}});
  pull_rig rig;
  // Has to be set before start(), which builds the source from the settings.
  rig.settings.adaptive_handler = &rig.owner;
  ASSERT_TRUE(rig.start(sender.port()));
  // Waits for the ladder and not through connect(), which looks for a description or an error. The
  // ladder holds the bitrates of the sender's two streams in their order.
  ASSERT_TRUE(rig.run_until([&] { return !rig.owner.ladder.empty(); }));
  EXPECT_THAT(rig.owner.ladder, ElementsAre(500'000, 900'000));
}

TEST(PullRedirect, IsFollowedThreeTimesAndNeverShowsThePassword) {
  // Made first, so that it is there to catch what the source logs from its start on.
  const captured_log log;
  const pull_answer by_name = redirect_pull("localhost", 0);
  const pull_answer by_number = redirect_pull("127.0.0.1", 0);
  // Port 0 leads back to this same sender, which therefore sees all four pulls. The first three
  // redirects are followed and the fourth ends in an error. The datagrams have to be kept because
  // shows_password() finds nothing in an empty list and the check below would then pass without
  // testing anything.
  test_sender sender({.pulls = {.answers = {by_name, by_name, by_number, by_name}}, .keep_datagrams = true});
  pull_rig rig;
  ASSERT_TRUE(rig.start(sender.port()));
  EXPECT_THAT(rig.run_to_failure(), ElementsAre(data_error::redirected));

  std::vector<std::pair<int, std::uint32_t>> attempts;
  // Each attempt takes the next SSRC, so late packets for an earlier attempt cannot be mistaken
  // for the current one's. The attempt number, in contrast, falls back to 0 once and then goes on
  // at 3, as the redirects were still being counted.
  for (const seen_pull& pull : sender.record().pulls) attempts.emplace_back(pull.attempt, pull.ssrc);
  // The second redirect names the host in use, which makes the attempt after it count as a first one.
  EXPECT_THAT(attempts, ElementsAre(std::pair(0, 100U), std::pair(1, 101U), std::pair(0, 102U), std::pair(3, 103U)));
  EXPECT_FALSE(shows_password(sender.record().datagrams));
  EXPECT_TRUE(log.contains("redirect to localhost:"));
  EXPECT_FALSE(log.contains(rig_password));
}

TEST(PullRedirect, IsForgottenWhenTheSourceStops) {
  test_sender sender({.pulls = {.answers = {redirect_pull("localhost", 0)}}});
  pull_rig rig;
  ASSERT_TRUE(rig.start(sender.port()));
  // run_until() looks at its condition after each turn of the worker, so the test stops the source
  // when the redirect has been taken but the new connection has not yet sent its key exchange.
  ASSERT_TRUE(rig.run_until([&] { return rig.source->attempt_number() == 1; }));
  rig.source->stop();
  // Turns the worker on, so that an attempt left pending by stop() would get the chance to send a
  // second key exchange.
  rig.run_for(200ms);
  EXPECT_EQ(sender.record().request_count(sender_message::key_exchange), 1U);
  EXPECT_EQ(rig.source->get_status(), connection_state::offline);
}

TEST(PullRepull, IsAnsweredAndBringsTheNamedStream) {
  const sender_stream other = short_stream("other", 2);
  test_sender sender({.streams = {short_stream("stream"), other}, .keep_datagrams = true});
  pull_rig rig;
  ASSERT_TRUE(rig.connect(sender.port()));
  ASSERT_TRUE(rig.run_to_last_packet());
  // Leaves only the packets of the second stream for the comparison below. The list of last
  // sequences is not cleared, which is why the next wait asks for two of them.
  rig.owner.deliveries.clear();

  sender.send_request(repull_request("", "other", true));
  ASSERT_TRUE(rig.run_to_last_packet(2));
  EXPECT_EQ(sender.record().reply_status(sender_message::repull), sender_status::ok);
  EXPECT_THAT(rig.owner.stream_names, ElementsAre("other"));
  // One description for the first stream, an empty one that marks its end, and one for the stream
  // that replaces it.
  ASSERT_EQ(rig.owner.descriptions.size(), 3U);
  EXPECT_FALSE(rig.owner.descriptions[1]);
  EXPECT_TRUE(same_bytes(rig.owner.stream(), other.content));
  EXPECT_FALSE(shows_password(sender.record().datagrams));
}

TEST(PullConnection, EndsWithTheServersReasonOrWhenARequiredStreamLeaves) {
  const std::pair<octets, data_error> endings[] = {{disconnect_request(10), data_error::end_of_file},
                                                   {source_left_request(), data_error::no_source}};
  for (const auto& [message, error] : endings) {
    test_sender sender({.streams = {short_stream()}});
    pull_rig rig;
    // Turns the departure of the source into an error; the server's disconnect request ends the
    // connection by itself.
    rig.params.require_source_info = true;
    ASSERT_TRUE(rig.connect(sender.port()));
    sender.send_request(message);
    // Sent twice on purpose, as a repeated message must not report the error a second time.
    sender.send_request(message);
    EXPECT_THAT(rig.run_to_failure(), ElementsAre(error));
  }
}

// Feeds damaged variants of requests and replies straight into the source. There is no expectation
// on the outcome of each message, since an error is as good as being ignored: what counts is that
// the source neither crashes nor hangs.
TEST(PullConnection, SurvivesDamagedMessagesAndReplies) {
  test_sender sender({.streams = {short_stream()}, .media = {.payload_limit = 0}});
  field_writer description;
  // One description serves the four messages below that carry it, so the same nested blocks are
  // damaged on the way through different handlers.
  description.block(field_writer().u8(0x07).u16(200).u32(2'000'000).u32(1316).u8(2).text("key").text("iv").u32(200))
      .block(field_writer().u16(1).u8(3).u32(5).u64(6))
      .block(field_writer().u32(60).u32(0))
      .block(field_writer().u64(1000).u32(7));
  const field_writer accepted = field_writer().u16(44584).u32(100).u32(0).u8(0x01).u32(1000).text("public");
  const std::pair<bool, octets> messages[] = {
      {true, request_message(sender_message::source_update, field_writer().u8(1), description)},
      {true, file_info_request(1, 2)},
      {true, repull_request("", "name", true)},
      {true, custom_request(1, {1, 2, 3})},
      {true, multiplex_add_request("name", 1)},
      {true, last_packet_request(1000)},
      {false, reply_message(sender_message::change_stream, 0, accepted, description)},
      {false, reply_message(sender_message::seek, 0, field_writer().u8(3), description)},
      {false, reply_message(sender_message::migrate, 0, field_writer().u32(1).u32(2).u8(3))},
      {false, reply_message(sender_message::keep_alive, 0, description)},
  };

  // The worker does not run between the messages, so nothing that they name is contacted.
  std::optional<pull_rig> rig;
  for (const auto& [is_request, message] : messages) {
    // The 12 zero bytes stand where the packet header would be, so the damage can hit the header
    // as well as the message.
    for_each_damaged(field_writer().u64(0).u32(0).raw(message).bytes(), 60, [&](byte_view datagram) {
      // A damaged message may end the connection, and later ones would then meet a source that has
      // already failed. A new rig takes its place in that case, and the old one's destructor
      // checks that its source is let go.
      if (!rig || !rig->owner.errors.empty()) {
        // A failed assertion leaves only this lambda, not the test, so the loop goes on with the
        // next datagram.
        ASSERT_TRUE(rig.emplace().connect(sender.port()));
      }
      if (is_request) {
        rig->source->on_orva_message(copy_to_buffer(datagram));
      } else {
        rig->source->on_orva_reply(copy_to_buffer(datagram));
      }
    });
  }
}

}  // namespace
}  // namespace ulvo::testing
