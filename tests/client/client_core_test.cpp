// What the client core can do beyond the reach of the C API.
#include <gmock/gmock.h>

#include "client/api/connecting.h"
#include "client/listener/listener_config.h"
#include "support/captured_log.h"
#include "support/fixtures.h"
#include "support/sender/test_sender.h"
#include "support/wait.h"

namespace ulvo::testing {
namespace {

using namespace std::chrono_literals;
using enum connection_status;

constexpr auto network_error = static_cast<std::uint32_t>(data_error::network);

// The core client and the status mirror belong to one handle, so a test can act on the client and
// watch the effect in the mirror.
class ClientCore : public ::testing::Test {
 protected:
  ClientCore() {
    client_->configuration().configure_id(node_guid("test"), {});
    client_.configure_single_channel("stream", 8'000'000);
  }

  // reconnect_always keeps its default here, so a permanent failure such as a refused
  // authentication still ends the attempts.
  static connect_request persistent_request(const test_sender& sender) {
    return {.host = "127.0.0.1", .port = sender.port(), .auto_reconnect = true};
  }

  // This polls, so it suits states that last a while; one that passes between two looks can be
  // missed.
  bool reaches(connection_status status) {
    return wait_until([&] { return handle_.mirror->status() == status; });
  }

  // A read with nothing ready counts as an empty result and the polling goes on. If the end does
  // not come in time, the expectation fails and the bytes so far are returned.
  byte_vector read_to_the_end() {
    byte_vector all;
    byte_vector room(10'000);
    EXPECT_TRUE(wait_until([&] {
      const read_result result = client_->read(room, false).value_or(read_result{});
      all.insert(all.end(), room.begin(), room.begin() + result.size);
      return result.end_of_stream;
    }));
    return all;
  }

  // Must stay in front of client_, which is bound to a member of it during construction.
  ulvo_handle handle_;
  Corva_client& client_ = handle_.client;
};

// The sender's answers are used up in order: two refusals as full, one acceptance, then a refused
// authentication. The first two lead to delays of 100 and 200 milliseconds before the connection
// stands.
TEST_F(ClientCore, ReconnectsWhenAskedToUntilTheFailureIsPermanent) {
  const captured_log log(log_level::warning);
  const pull_answer full = refuse_pull(sender_status::full);
  test_sender sender({.streams = {{.content = clip()}},
                      .pulls = {.answers = {full, full, {}, refuse_pull(sender_status::authentication)}}});
  ASSERT_TRUE(client_->connect_udp(persistent_request(sender)));
  ASSERT_TRUE(reaches(connected));
  EXPECT_EQ(log.count("reconnecting in 200 milliseconds"), 1);
  // While a connection exists, neither another connect nor a change of handler is accepted.
  EXPECT_FALSE(client_->connect_udp(persistent_request(sender)));
  EXPECT_FALSE(client_->set_handler(nullptr));

  sender.disconnect(network_error);
  ASSERT_TRUE(reaches(disconnected));
  // The second 100 comes after the drop: the successful connection has set the delay back to its
  // start, where it would otherwise have gone on to 400.
  EXPECT_EQ(log.count("reconnecting in 100 milliseconds"), 2);
  EXPECT_EQ(client_->last_error(), client_error::authentication);
  EXPECT_FALSE(client_.disconnect());
}

TEST_F(ClientCore, ADisconnectCancelsAPendingReconnect) {
  const captured_log log(log_level::info);
  test_sender sender({.streams = {{.content = clip()}}, .pulls = {.answers = {refuse_pull(sender_status::full)}}});
  ASSERT_TRUE(client_->connect_udp(persistent_request(sender)));
  // The disconnect has to fall within the delay before the next attempt, so the test waits for
  // this state and not for the refusal.
  ASSERT_TRUE(reaches(reconnecting));
  EXPECT_TRUE(client_.disconnect());
  EXPECT_EQ(handle_.mirror->status(), disconnected);
  EXPECT_FALSE(client_.disconnect());
  EXPECT_EQ(log.count("Corva_client_impl::reconnect - error="), 1);
  // The one pull is the refused attempt; the cancelled one never reached the sender.
  EXPECT_EQ(sender.record().pulls.size(), 1U);
}

TEST_F(ClientCore, RefusesToListenBesideAConnectionWithoutComplaint) {
  const test_sender sender({.streams = {{.content = clip()}}});
  ASSERT_EQ(ulvo_connect_no_wait(handle_, {.host = "127.0.0.1", .port = sender.port()}, nullptr), ULVO_OK);
  // Capturing starts after the connect, and at debug level, so that even the faintest line from
  // accept would show.
  const captured_log log(log_level::debug);
  EXPECT_FALSE(client_.accept({.end_points = {{.port = 0, .local_ip = "127.0.0.1"}}}));
  EXPECT_FALSE(log.contains("Corva_client_impl::accept"));
  // The connection may still have been under way when accept was refused; that it completes shows
  // that the refusal left it alone.
  EXPECT_TRUE(reaches(connected));
}

TEST_F(ClientCore, ASecondDownloadGoesOnInTheSessionUnlessItsSettingsHaveChanged) {
  const byte_vector first = seeded_bytes(20'000, 1);
  const byte_vector second = seeded_bytes(30'000, 2);
  const test_sender sender({.streams = {{.name = "stream", .content = first, .on_demand = true},
                                        {.name = "next", .content = second, .on_demand = true}}});
  const download_request request{.host = "127.0.0.1", .port = sender.port()};
  ASSERT_TRUE(client_->connect_download(request));
  EXPECT_TRUE(same_bytes(read_to_the_end(), first));

  client_.configure_single_channel("next", 8'000'000);
  ASSERT_TRUE(client_->connect_download(request));
  EXPECT_TRUE(same_bytes(read_to_the_end(), second));
  // The second download was asked for as a change within the running session, not as a new one.
  EXPECT_TRUE(sender.record().pulls.back().change);

  // Even an empty decryption setting counts as changed, so the next download of the same stream
  // has to open a new session.
  client_->configuration().configure_decryption({});
  ASSERT_TRUE(client_->connect_download(request));
  EXPECT_TRUE(same_bytes(read_to_the_end(), second));
  EXPECT_FALSE(sender.record().pulls.back().change);
}

TEST_F(ClientCore, AFrameThatDoesNotFitWaitsForMoreRoom) {
  const byte_vector content = seeded_bytes(1316);
  const test_sender sender({.streams = {{.content = content}}});
  byte_vector room(content.size());
  EXPECT_EQ(client_.read_frame(room).outcome, frame_outcome::no_connection);
  ASSERT_EQ(ulvo_connect_no_wait(handle_, {.host = "127.0.0.1", .port = sender.port()}, nullptr), ULVO_OK);

  // The room is 1315 bytes, one too few for the frame. Polling is needed because the frame takes a
  // moment to arrive.
  EXPECT_TRUE(wait_until(
      [&] { return client_.read_frame(byte_span(room).subspan(1)).outcome == frame_outcome::buffer_too_small; }));
  // The refused read has left the frame in place, so it is now copied whole, and the read after it
  // finds nothing.
  EXPECT_EQ(client_.read_frame(room).outcome, frame_outcome::copied);
  EXPECT_TRUE(same_bytes(room, content));
  EXPECT_EQ(client_.read_frame(room).outcome, frame_outcome::not_ready);
}

// The context is never run, so no handler fires and each call counts as one more failed attempt.
// The delay doubles from 100 to 12800 milliseconds in seven steps and then stays there. With
// reconnect_always even a refused authentication is scheduled.
TEST(ReconnectPlan, DoublesItsDelayUpToALimit) {
  asio::io_context io;
  reconnect_plan plan(io);
  plan.remember({.auto_reconnect = true, .reconnect_always = true});
  for (const auto delay : {100ms, 200ms, 400ms, 800ms, 1600ms, 3200ms, 6400ms, 12800ms, 12800ms}) {
    EXPECT_EQ(plan.schedule(client_error::authentication, [](const auto&) {}), delay);
  }
}

// The refused ids lie just outside the limits: 101 characters where 100 pass, 0x1F below the
// space, 0x7F right after the accepted tilde, and a byte beyond ASCII.
TEST(ClientIdentity, IsPrintableShortAndUniqueInTheProcess) {
  const auto identity_of = [](const std::string& id) { return make_client_identity(node_guid(id), {}); };
  EXPECT_TRUE(identity_of(std::string(100, '~')));
  for (const std::string& id :
       {std::string(101, 'a'), std::string("a\x1F"), std::string("\x7F"), std::string("\xE9")}) {
    EXPECT_FALSE(identity_of(id)) << id;
  }
  const client_identity one = identity_of("me").value();
  const client_identity other = identity_of("me").value();
  EXPECT_EQ(one.user_id, "me");
  EXPECT_THAT(one.node_id.to_string(), ::testing::StartsWith("me."));
  // The 23 characters are the id, the dash and 20 more that tell two identities of the same user
  // apart.
  EXPECT_THAT(one.unique_id, ::testing::AllOf(::testing::StartsWith("me-"), ::testing::SizeIs(23)));
  EXPECT_NE(one.node_id, other.node_id);
  EXPECT_NE(one.unique_id, other.unique_id);
}

TEST(StatusMirror, AWaitEndsOnlyWithTheOutcomeOfItsOwnAttempt) {
  ulvo_pseudo_client mirror;
  // Has to come before the statuses, as it marks the start of the attempt whose outcome the wait
  // reports.
  mirror.expect_connect();
  // Statuses left over from an earlier connection must not end the wait, nor must the steps of an
  // attempt still under way. The unknown 9 is dropped, which is why the status stays at
  // reconnecting.
  for (const connection_status status : {disconnecting, disconnected, connecting, reconnecting, connection_status{9}}) {
    mirror.on_connection_status(status);
    EXPECT_EQ(mirror.wait4connect(0ms), std::nullopt);
  }
  EXPECT_EQ(mirror.status(), reconnecting);
  mirror.on_connection_status(connected);
  mirror.on_connection_status(disconnecting);
  // The outcome is kept for the waiter even though the connection is already closing again. A wait
  // of zero only looks.
  EXPECT_EQ(mirror.wait4connect(0ms), connected);
}

// What the application's callbacks were told, in order.
struct told {
  std::vector<std::string> reports;

  // The callbacks are plain C functions without an object, so they find theirs through the user
  // pointer.
  static void status(ulvo_handle*, std::int32_t status, void* user) {
    static_cast<told*>(user)->reports.push_back("status " + std::to_string(status));
  }
  static void info(ulvo_handle*, const ulvo_stream_info* info, void* user) {
    // A cleared description arrives with a null name. The three digits are valid, vod and
    // seek_by_percent, so "111" means that all are set.
    static_cast<told*>(user)->reports.push_back("info " + std::string(info->name ? info->name : "none") + " " +
                                                std::to_string(info->valid) + std::to_string(info->vod) +
                                                std::to_string(info->seek_by_percent));
  }
  static void bitrate(ulvo_handle*, std::int32_t index, std::int32_t bitrate, const char* name, void* user) {
    static_cast<told*>(user)->reports.push_back("bitrate " + std::to_string(index) + " " + std::to_string(bitrate) +
                                                " " + name);
  }
};

TEST(StatusMirror, TellsTheApplicationOfEachChangeOnceUntilItIsDetached) {
  // Declared before the mirror so that it outlives it, since the mirror holds a pointer to it.
  told seen;
  const ulvo_callbacks callbacks{.status_changed = told::status,
                                 .stream_info_changed = told::info,
                                 .bitrate_changed = told::bitrate,
                                 .user = &seen};
  ulvo_pseudo_client mirror;
  mirror.set_callbacks(nullptr, &callbacks);
  for (const connection_status status : {connecting, connecting, connected, connected, connection_status{9}})
    mirror.on_connection_status(status);
  mirror.on_stream_info({.id = "news", .flags = 0x06}, true);
  mirror.on_stream_info_cleared();
  mirror.on_bitrate_changed(2, 800'000, "low");
  EXPECT_EQ(mirror.status(), connected);
  EXPECT_GT(mirror.status_time(), 0);

  // Detaching silences the callbacks only: the mirror goes on following the status, as the last
  // expectation shows.
  mirror.detach();
  mirror.on_connection_status(disconnecting);
  mirror.on_stream_info({.id = "later"}, false);
  EXPECT_THAT(seen.reports,
              ::testing::ElementsAre("status 1", "status 2", "info news 111", "info none 000", "bitrate 2 800000 low"));
  EXPECT_EQ(mirror.status(), disconnecting);
}

// The name handed out is a bare pointer, so the mirror has to keep its text after the description
// is cleared. Forty characters are more than common string implementations store in place, which
// puts the text on the heap.
TEST(StatusMirror, QueriedTextsOutliveTheDescription) {
  ulvo_pseudo_client mirror;
  mirror.on_stream_info({.id = std::string(40, 'n'), .flags = 0x04}, true);
  const ulvo_stream_info info = mirror.get_stream_info();
  mirror.on_stream_info_cleared();
  EXPECT_EQ(info.name, std::string(40, 'n'));
  EXPECT_TRUE(info.vod && !info.seek_by_percent);
  EXPECT_FALSE(mirror.get_stream_info().valid);
}

}  // namespace
}  // namespace ulvo::testing
