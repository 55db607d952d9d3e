/*
 * Runs RIST sessions against a local test sender to check that such a session plays without
 * migration or seeking, reports the sender's departure but not its own disconnect as a failure,
 * and reports a bad address through its handler.
 */
#include <gmock/gmock.h>

#include "session/session_rig.h"
#include "support/fixtures.h"
#include "support/sender/rist/rist_test_sender.h"

namespace ulvo::testing {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

bool has_failed(const session_events& seen) { return !seen.failures.empty(); }

TEST(RistSession, PlaysAsALiveStreamUntilTheSenderLeaves) {
  rist_test_sender sender({.content = clip(), .bitrate = 4'000'000});
  session_rig session;
  ASSERT_TRUE(session->connect_rist({.host = "127.0.0.1", .port = sender.port()}, "", 0, 500));

  EXPECT_TRUE(same_bytes(session.read(clip().size()), clip()));
  EXPECT_THAT(session.events().statuses, ElementsAre(connection_status::connecting, connection_status::connected));
  EXPECT_FALSE(session->manual_migrate(0, true));
  session.on_client_thread([&] { EXPECT_FALSE(session->seek(seek_mode::byte_offset, 0)); });

  sender.leave();
  ASSERT_TRUE(session.wait_for(has_failed));
  // Each also accepts an empty list, so it is the wait above that proves there was a failure.
  EXPECT_THAT(session.events().failures, Each(data_error::remote_stream_closed));
}

TEST(RistSession, DoesNotTakeItsOwnDisconnectForAFailure) {
  rist_test_sender sender({.content = clip(), .bitrate = 4'000'000});
  session_rig session;
  ASSERT_TRUE(session->connect_rist({.host = "127.0.0.1", .port = sender.port()}, "", 0, 100));
  // One byte has to arrive first, so that the disconnect meets a running stream.
  session.read(1);
  session.on_client_thread([&] { session->disconnect(true, data_error::stopped); });
  EXPECT_THAT(session.events().failures, IsEmpty());
}

TEST(RistSession, FailsWithoutASocket) {
  session_rig session;
  // The call itself returns true; the failure is reported through the handler.
  ASSERT_TRUE(session->connect_rist({.host = "127.0.0.1", .port = 9}, "no address", 0, 100));
  EXPECT_TRUE(session.wait_for(has_failed));
}

}  // namespace
}  // namespace ulvo::testing
