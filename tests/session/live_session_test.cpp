/*
 * Runs a live session against the test sender and compares what the reader, the event handler and
 * the sender's record each saw. In each test the sender comes first, since the session connects to
 * it, and what shapes the session, such as its parameters, decryption or output, is set before
 * connect(). Statistics, events and the sender's record change on other threads, so the tests wait
 * for a condition before they check values that may lag behind.
 */
#include <gmock/gmock.h>

#include "session/session_rig.h"
#include "support/fixtures.h"
#include "support/ports.h"
#include "support/sender/control_messages.h"
#include "support/wait.h"

namespace ulvo::testing {
namespace {

using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// 64 hex digits make 32 bytes, the key size of both AES-256 and ChaCha20.
const std::string key_256(64, 'c');

sender_stream fast_clip() { return {.content = clip(), .bitrate = 20'000'000}; }

// configured_cipher is what the session is told, media what the sender does. They differ on
// purpose where a key is agreed.
struct live_case {
  const char* name;
  sender_media media;
  const char* configured_cipher = "none";
};

TEST(LiveSession, DeliversTheStreamByteForByteInEveryModeAndEncoding) {
  // A cipher without a key makes the sender agree on one with the session. In that case the
  // session is also given aes256 and a key that don't match; the stream comes out right only if
  // the agreed key wins.
  const live_case cases[] = {
      {"plain", {}},
      {"agreed key, which wins over a configured one", {.encryption = {sender_cipher::aes128}}, "aes256"},
      {"configured key", {.encryption = {sender_cipher::chacha20, key_256}}, "chacha20"},
      {"compressed and encrypted", {.encryption = {sender_cipher::aes256, key_256}, .compress = true}, "aes256"},
  };
  for (const latency_mode mode : {latency_mode::dynamic, latency_mode::increase_on_errors, latency_mode::fixed}) {
    for (const live_case& tried : cases) {
      SCOPED_TRACE(std::string(tried.name) + ", " + latency_mode_name(mode));
      // Payloads 7 and 90 are dropped on their first sending, so each of the twelve runs has to
      // repair two losses before the bytes can match.
      test_sender sender(
          {.streams = {fast_clip()}, .media = tried.media, .path = {.drop_payload = drop_once({7, 90})}});
      session_rig session;
      session.params.peer.latency_mode = mode;
      // A fixed latency holds every packet for all of it, so it is shorter; but a starved machine under the
      // sanitizers has been seen to take two seconds over a repair.
      session.params.peer.max_latency = mode == latency_mode::fixed ? 3000 : 5000;
      session->set_decryption(tried.configured_cipher, key_256);

      ASSERT_TRUE(session.connect(sender));
      EXPECT_TRUE(same_bytes(session.read(clip().size()), clip()));
      EXPECT_THAT(session.events().failures, IsEmpty());
    }
  }
}

TEST(LiveSession, TellsTheServerWhoAsksAndTheClientWhatCame) {
  test_sender sender({.streams = {fast_clip()}, .pulls = {.password = "secret"}});
  session_rig session;
  // The session id has to equal the sender's password; a mismatch ends in
  // data_error::authentication, as a later test shows.
  session.params.session_id.set("secret");
  session.params.local_nic = "127.0.0.1";
  EXPECT_FALSE(session->GetFrame().buffer);
  // The candidates are given out of order, so picking "high" shows a choice by bitrate rather than
  // by place.
  ASSERT_TRUE(session.connect(sender, {{"low", 1000}, {"high", 3000}, {"middle", 2000}}, 3));

  const seen_pull pull = sender.record().pulls.at(0);
  EXPECT_EQ(pull.stream, "high");
  EXPECT_EQ(pull.unique_id, "unique");
  EXPECT_EQ(pull.latency_ms, 500U);
  EXPECT_FALSE(pull.range);

  const source_stream_info info = session->get_source_stream_info().value();
  EXPECT_EQ(info.id, "high");
  // A live stream has neither length nor duration, and -1 says so.
  EXPECT_EQ(info.length, -1);
  EXPECT_EQ(info.duration, -1);
  EXPECT_EQ(info.address, "127.0.0.1");
  EXPECT_EQ(info.session_flag, "\1");

  session.read(clip().size());
  // The index is the place in the list as given: low 0, high 1, middle 2. Counted by bitrate, it
  // would be 2.
  EXPECT_EQ(session.received.frames.at(0).stream_index, 1);
  EXPECT_TRUE(wait_until([&] { return session->query_statistics().source.receive.bytes > clip().size(); }));
  EXPECT_STREQ(session->query_statistics().connection.local_nic.data(), "127.0.0.1");
  EXPECT_NE(session->get_descriptors().socket, 0);

  session.on_client_thread([&] { session->disconnect(true, data_error::stopped); });
  EXPECT_THAT(session.events().statuses, ElementsAre(connection_status::connecting, connection_status::connected,
                                                     connection_status::disconnecting));
  // Each() also accepts an empty list, so the check below means something only once a reason has
  // arrived.
  ASSERT_TRUE(sender.wait_for([](const sender_record& seen) { return !seen.disconnect_reasons.empty(); }));
  EXPECT_THAT(sender.record().disconnect_reasons, Each(13U));
  EXPECT_EQ(session->get_descriptors().socket, 0);
}

TEST(LiveSession, PassesEachKindOfFailureToItsOwner) {
  // Prepares the session before it connects and ignores the result of connect(), since failing is
  // the point here. The failures are returned by value because sender and session end with the
  // call.
  const auto failures_of = [](const sender_settings& settings, const std::function<void(session_rig&)>& prepare) {
    test_sender sender(settings);
    session_rig session;
    prepare(session);
    session.connect(sender);
    EXPECT_TRUE(session.wait_for([](const session_events& seen) { return !seen.failures.empty(); }));
    return session.events().failures;
  };
  const sender_settings plain{.streams = {fast_clip()}};

  // ElementsAre() with one value demands that the failure be reported exactly once; Each(), used
  // further down, lets it be reported repeatedly.
  EXPECT_THAT(failures_of(plain, [](session_rig& session) { session.params.host = "not a host"; }),
              ElementsAre(data_error::resolve));
  EXPECT_THAT(failures_of(plain, [](session_rig& session) { session.params.local_nic = "no address"; }),
              ElementsAre(data_error::network));
  EXPECT_THAT(failures_of({.streams = {fast_clip()}, .pulls = {.password = "other"}}, [](session_rig&) {}),
              ElementsAre(data_error::authentication));
  EXPECT_THAT(failures_of({.streams = {fast_clip()}, .media = {.encryption = {sender_cipher::aes256, key_256}}},
                          [](session_rig&) {}),
              Each(data_error::data_is_encrypted));

  // Answers the pull with an adaptive status and no renditions to choose from. For other requests
  // it returns nullopt, which leaves the answer to the sender.
  const request_interceptor empty_ladder = [](const seen_message& request) -> std::optional<octets> {
    if (request.id != sender_message::pull) return std::nullopt;
    return reply_message(request.id, sender_status::adaptive);
  };
  EXPECT_THAT(failures_of({.streams = {fast_clip()}, .intercept = empty_ladder}, [](session_rig&) {}),
              Each(data_error::adaptive_stream));
}

TEST(LiveSession, MarksTheFrameAfterALoss) {
  // Payload 40 is dropped at every sending, so no repair can succeed and the session has to go on
  // without it.
  test_sender sender({.streams = {fast_clip()},
                      .media = {.encryption = {sender_cipher::aes128}},
                      .path = {.drop_payload = drop_always({40})}});
  session_rig session;
  ASSERT_TRUE(session.connect(sender));
  // One payload of 1316 bytes is missing for good; waiting for the whole clip would wait in vain.
  session.read(clip().size() - 1316);

  // Frames 0 to 39 hold payloads 0 to 39, so frame 40 holds payload 41, the first one after the
  // gap.
  EXPECT_TRUE(session.received.frames.at(40).discontinuity);
  EXPECT_EQ(session.received.count(&output_frame::discontinuity), 2) << "the stream's start counts too";
}

TEST(LiveSession, FollowsAStreamThatComesLateAndLeaves) {
  // The pull is accepted, but its answer doesn't describe the stream: the session is connected
  // while its stream info is still empty.
  test_sender sender({.streams = {fast_clip()}, .pulls = {.answers = {{.describe_stream = false}}}});
  session_rig session;
  ASSERT_TRUE(session.connect(sender));
  EXPECT_THAT(session.events().statuses, Contains(connection_status::connected));
  EXPECT_FALSE(session->get_source_stream_info());

  sender.announce_stream();
  EXPECT_TRUE(same_bytes(session.read(clip().size()), clip()));
  EXPECT_TRUE(session->get_source_stream_info());

  sender.send_request(source_left_request());
  EXPECT_TRUE(session.wait_for([](const session_events& seen) { return seen.infos_cleared == 2; }));
  EXPECT_FALSE(session->get_source_stream_info());
  // Still just connecting and connected: a source that leaves clears the info but doesn't end the
  // connection.
  EXPECT_EQ(session.events().statuses.size(), 2U);
}

TEST(LiveSession, LetsTheHandlerTakeThePacketsInPlaceOfTheReader) {
  test_sender sender({.streams = {fast_clip()}, .media = {.encryption = {sender_cipher::aes128}}});
  session_rig session;
  session.take_raw_data();
  ASSERT_TRUE(session.connect(sender));

  // The sender encrypts, so equality with the clip shows that the handler gets the packets
  // decrypted.
  const byte_vector expected = clip();
  EXPECT_TRUE(session.wait_for([&](const session_events& seen) { return seen.taken == expected; }));
  EXPECT_FALSE(session->GetFrame().buffer);
}

TEST(LiveSession, RecordsWhatItForwards) {
  const temporary_folder folder;
  test_sender sender({.streams = {fast_clip()}});
  {
    // The session ends with this scope, before the recording is read, so that nothing is left to
    // be written to the file.
    session_rig session;
    EXPECT_FALSE(session->set_ts_output({.host = "not a host"}));
    ASSERT_TRUE(session->set_ts_output(
        {.host = "127.0.0.1", .port = free_ports(), .record_prefix = (folder / "rec").string()}));
    ASSERT_TRUE(session.connect(sender));
    // Forwarded data doesn't reach the reader, so the statistics have to tell when the whole clip
    // has come.
    ASSERT_TRUE(wait_until([&] { return session->query_statistics().source.receive.bytes > clip().size(); }));
    EXPECT_FALSE(session->GetFrame().buffer);
  }
  // Takes the first entry that the iterator gives, so the folder must hold nothing but the
  // recording.
  EXPECT_TRUE(same_bytes(read_file(std::filesystem::directory_iterator(folder.path())->path()), clip()));
}

TEST(LiveSession, ReportsTheCertificateOfADtlsServer) {
  test_sender sender({.streams = {fast_clip()}, .dtls = sender_dtls{}});
  session_rig session;
  // Without the check the self-signed certificate doesn't stop the connection, but it is still
  // examined and reported as what it is.
  session.params.dtls = session.params.no_certificate_check = true;
  EXPECT_EQ(session->query_statistics().connection.certificate, certificate_result::unknown);
  ASSERT_TRUE(session.connect(sender));

  const connection_statistics connection = session->query_statistics().connection;
  EXPECT_TRUE(connection.dtls);
  EXPECT_EQ(connection.certificate, certificate_result::self_signed);
  EXPECT_FALSE(connection.cipher_description.empty());
  // The text is cut to 15 characters, as many as the longest dotted IPv4 address has.
  EXPECT_STREQ(to_address_text("a-host-name-too-long.example").data(), "a-host-name-too");
}

}  // namespace
}  // namespace ulvo::testing
