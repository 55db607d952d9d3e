#include <gmock/gmock.h>

#include "client_id.h"
#include "player/host/test_player.h"
#include "player/module/scripted_api.h"
#include "texts.h"

extern "C" int vlc_entry__3_0_0f(int (*)(void*, void*, int, ...), void*);

namespace ulvo::testing {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::Field;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::IsSupersetOf;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

constexpr char address[] = "ulvo://host/stream";
constexpr ulvo_stream_info film{.length = 5'000'000'000, .duration = 60, .vod = 1};

// A player with the module loaded, over a C API that has forgotten all earlier tests.
test_player fresh_player() {
  api = {};
  return {vlc_entry__3_0_0f, player_interface::v3};
}

TEST(Descriptor, EndsAtARefusedModulePropertyButNotAtARefusedOption) {
  {
    const test_player player(vlc_entry__3_0_0f, player_interface::v3, 3);
    EXPECT_EQ(player.descriptor_result(), -1);
    EXPECT_EQ(player.descriptor_calls().size(), 3u);
  }
  EXPECT_EQ(test_player(vlc_entry__3_0_0f, player_interface::v3, 18).descriptor_result(), 0);
}

TEST(Open, ServesItsShortcutsInAnyCaseAndNothingElse) {
  test_player player = fresh_player();
  for (const char* served : {"ULVO://h/s", "Mmt://h/s", "ulvommt://h/s", "UlvoTs://h/s"})
    EXPECT_TRUE(player.open(served));
  EXPECT_FALSE(player.open("ulvo2://h/s"));
  EXPECT_EQ(api.live_handles, 0);
}

TEST(Open, TurnsOptionsIntoSettings) {
  const std::pair<option_values, std::string> cases[] = {
      {{}, "configure_pdl 33554432"},
      {{}, "configure_error_correction 5000 1 0 0 200 0 1"},
      {{{"ulvo-fec", 500}, {"ulvo-fecblock", 5000}}, "configure_error_correction 5000 1 1 300 2000 0 1"},
      {{{"ulvo-fec", -5}, {"ulvo-fecblock", -10}}, "configure_error_correction 5000 1 0 0 -10 0 1"},
      {{{"ulvo-adaptive-latency", 1}, {"ulvo-latency", 80}}, "configure_error_correction 80 2 0 0 200 0 1"},
      {{{"ulvo-adaptive-latency", 1}, {"ulvo-fixed-latency", 1}}, "configure_error_correction 5000 0 0 0 200 0 1"},
      {{{"ulvo-fixed-end-to-end-delay", 1}}, "configure_error_correction 5000 1 0 0 200 1 1"},
      {{{"ulvo-dec-key", std::string(32, 'a')}}, "configure_decryption 0 " + std::string(32, 'a')},
      {{{"ulvo-dec-key", std::string(48, 'b')}}, "configure_decryption 1 " + std::string(48, 'b')},
      {{{"ulvo-dec-key", std::string(64, 'c')}}, "configure_decryption 2 " + std::string(64, 'c')},
      {{{"ulvo-logmode", 2}}, "configure_logging 2"},
  };
  for (const auto& [options, call] : cases) {
    EXPECT_TRUE(fresh_player().open(address, options) != nullptr);
    EXPECT_THAT(api.calls, Contains(call));
  }
}

TEST(Open, GoesOnWithoutAKeyOfTheWrongLength) {
  test_player player = fresh_player();
  EXPECT_TRUE(player.open(address, {{"ulvo-dec-key", std::string(40, 'a')}}));
  EXPECT_THAT(player.log_text(priority::error), HasSubstr("Bad decryption key length."));
  EXPECT_THAT(api.calls, Not(Contains(StartsWith("configure_decryption"))));
}

// Every line that the module wrote, whatever its priority.
std::vector<std::string> texts_of(const test_player& player) {
  std::vector<std::string> texts;
  for (const player_message& message : player.messages()) texts.push_back(message.text);
  return texts;
}

auto message(const std::string& text, bool to_parent) {
  return AllOf(Field(&player_message::text, text), Field(&player_message::to_parent, to_parent));
}

TEST(Open, TellsThePlayerEachStep) {
  test_player player = fresh_player();
  api.statuses = {{"connect_url", {ULVO_ALREADY_CONNECTED, ULVO_RECONNECTING}},
                  {"get_last_error", {ULVO_ERROR_SERVER_FULL}}};
  const auto stream = player.open(address);
  EXPECT_TRUE(stream);
  EXPECT_THAT(texts_of(player),
              IsSupersetOf({"ulvo_init complete successfully", "ulvo-latency acquired as 5000",
                            "Connecting to URL=host/stream", "Gathering stream information",
                            "Seek disabled. VOD:FALSE, len=0 sec, len=0 bytes", "Open_CPP complete successfully"}));
  EXPECT_EQ(player.log_text(priority::info),
            "Server recognized active connection. Retrying...\nReconnect attempt in progress... error=Server full.\n");
}

TEST(Open, LeavesNothingBehindWhicheverStepFails) {
  const std::pair<const char*, std::string> steps[] = {
      {"init_connection_handle", "Failed to ulvo_init_connection_handle. Error: Invalid parameter."},
      {"configure_pdl", "Failed to configure progressive download cache. Error: Invalid parameter."},
      {"configure_decryption", "Failed to configure progressive download cache. Error: Invalid parameter."},
      {"configure_error_correction", "Failed to configure error correction. Error: Invalid parameter."},
      {"configure_id",
       "Failed to configure Id Error:Invalid parameter.. client_guid=" + plugin::client_guid() + ", session="},
      {"connect_url", "Failed to open ulvo url"},
      {"query_stream_info", "Failed to get stream information. Error code: 1"},
  };
  for (const auto& [step, failure] : steps) {
    SCOPED_TRACE(step);
    test_player player = fresh_player();
    api.statuses[step] = {ULVO_INVALID_PARAMETER};
    EXPECT_FALSE(player.open(address, {{"ulvo-dec-key", std::string(32, 'a')}}));
    EXPECT_EQ(api.live_handles, 0);
    EXPECT_THAT(texts_of(player), Contains(failure));
    api.log(nullptr, ULVO_LOG_LEVEL_ERROR, "a line of another stream's thread\n");
    EXPECT_EQ(player.messages().back().text, "Clearing p_sys and abandoning playback");
  }
}

TEST(Open, RetriesOnlyWhatAnotherAttemptMayCure) {
  const struct {
    std::deque<ulvo_status> connects;
    std::deque<ulvo_status> queries;
    int attempts;
    std::string error;
  } cases[] = {
      {{ULVO_ERROR_TIMEOUT, ULVO_ALREADY_CONNECTED, ULVO_OK}, {}, 3, ""},
      {{ULVO_RECONNECTING}, {}, 1, ""},
      {{ULVO_RECONNECTING}, {ULVO_ERROR_NOT_CONNECTED, ULVO_OK}, 2, ""},
      {{ULVO_ERROR_TIMEOUT}, {}, 3, "Connection attempt failed. Error:Timeout.\n"},
      {{ULVO_ALREADY_CONNECTED}, {}, 3, "Connection attempt failed. Error:Already connected.\n"},
      {{ULVO_ERROR_BAD_URL}, {}, 1, "Connection attempt failed. Error:Bad URL.\n"},
      {{ULVO_ERROR_FAILED}, {}, 1, "Connection attempt failed. Error:Server full.\n"},
      {{ULVO_INVALID_PARAMETER}, {}, 1, "Connection failed because of invalid parameter\n"},
      {{ULVO_ERROR_NO_ACTIVE_PORT}, {}, 1, "Failed to find active port on remote host.\n"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.connects.front());
    test_player player = fresh_player();
    api.statuses = {{"connect_url", each.connects},
                    {"query_stream_info", each.queries},
                    {"get_last_error", {ULVO_ERROR_SERVER_FULL}}};
    EXPECT_EQ(player.open(address) != nullptr, each.error.empty());
    EXPECT_THAT(api.calls, Contains("connect_url host/stream").Times(each.attempts));
    EXPECT_EQ(player.log_text(priority::error), each.error);
  }
}

TEST(Stop, EndsAStalledReadAndTheRetries) {
  test_player player = fresh_player();
  const auto stream = player.open(address);
  api.reads = {{.size = 188}};
  std::jthread user([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    player.kill();
  });
  EXPECT_LE(stream->read(65536).size(), 188u);

  api.calls.clear();
  api.statuses["connect_url"] = {ULVO_ERROR_TIMEOUT};
  EXPECT_FALSE(player.open(address));
  EXPECT_THAT(api.calls, Contains(StartsWith("connect_url")).Times(1));
}

TEST(Close, TellsThePlayerWhatTheNetworkLostAndWhatWasRepaired) {
  const std::string counts =
      "Packets lost on the network: 120; repaired by retransmission: 100, by FEC: 19; lost for good: 1\n";
  // A connection that has gone has no counts to tell.
  for (const ulvo_status query : {ULVO_OK, ULVO_ERROR_NOT_CONNECTED}) {
    test_player player = fresh_player();
    api.network.dropped = 120;
    api.correction = {.arq_recovered = 100, .fec_recovered = 19, .not_recovered = 1};
    api.statuses["query_statistics"] = {query};
    player.open(address).reset();
    EXPECT_EQ(player.log_text(priority::info), query == ULVO_OK ? counts : "");
  }
}

TEST(Read, OffersAllItsRoomAndReturnsOnceItHasEnough) {
  test_player player = fresh_player();
  const auto stream = player.open(address, {{"ulvo-full-frames", 1}});
  api.reads = {{.size = 10000}, {ULVO_NOT_READY}, {.size = 1316}, {.size = 376}, {ULVO_ERROR_NOT_CONNECTED}};
  EXPECT_EQ(stream->read(65536).size(), 11316u);
  EXPECT_THAT(api.calls, IsSupersetOf({"read 65536 1", "read 55536 1"}));
  EXPECT_EQ(stream->read(65536).size(), 376u) << "an error must not lose what came before it";
}

TEST(Read, TellsWhyItReturnsWhatItHas) {
  test_player player = fresh_player();
  const auto stream = player.open(address);
  api.calls.clear();
  EXPECT_THAT(stream->read(0), IsEmpty());
  EXPECT_THAT(api.calls, IsEmpty());

  api.reads = {{ULVO_ERROR_NOT_CONNECTED}, {.size = 188, .end_of_stream = true}};
  EXPECT_THAT(stream->read(1000), IsEmpty());
  EXPECT_EQ(stream->read(1000).size(), 188u);
  EXPECT_THAT(stream->read(1000), IsEmpty());
  EXPECT_THAT(api.calls, Contains(StartsWith("read")).Times(2));
  EXPECT_THAT(player.messages(), IsSupersetOf({message("Returned 0/0 bytes to player, eof: 0", false),
                                               message("Failed to read packet. size: 1000, Error code: -4", true),
                                               message("Returned 188/1000 bytes to player, eof: 1", false),
                                               message("Abandoning read beyound eof", true)}));
}

TEST(Seek, LeavesTheEndOfTheStreamOnlyIfTheLibraryAgrees) {
  test_player player = fresh_player();
  api.info = film;
  api.statuses["stream_bytes_seek"] = {ULVO_ERROR_UNSUPPORTED_FEATURE, ULVO_OK};
  api.reads = {{.size = 188, .end_of_stream = true}, {.size = 376}};
  const auto stream = player.open(address);
  EXPECT_EQ(stream->read(1000).size(), 188u);
  EXPECT_EQ(stream->seek(0), -1);
  EXPECT_THAT(stream->read(376), IsEmpty());
  EXPECT_EQ(stream->seek(4'500'000'000), 0);
  EXPECT_EQ(stream->read(376).size(), 376u);
  EXPECT_THAT(api.calls, Contains("stream_bytes_seek 4500000000"));
  EXPECT_THAT(player.messages(), Contains(message("Seeking to 4500000000", true)));
  EXPECT_THAT(player.log_text(priority::debug), HasSubstr("Seek enabled. duration= 60 sec, len=5000000000 bytes"));

  api.info.seek_by_percent = 1;
  player.open(address)->seek(film.length / 4);
  EXPECT_THAT(api.calls, Contains("stream_seek 25"));
}

TEST(Control, AnswersByTheKindOfContent) {
  const struct {
    ulvo_stream_info info;
    bool seekable;
  } cases[] = {
      {film, true}, {{.length = 1000, .duration = 0, .vod = 1}, false}, {{.length = -1, .duration = -1}, false}};
  for (const auto& [info, seekable] : cases) {
    test_player player = fresh_player();
    api.info = info;
    const auto stream = player.open(address);
    EXPECT_EQ(stream->has_seek(), seekable);
    EXPECT_EQ(stream->ask<bool>(query::can_seek), seekable);
    EXPECT_EQ(stream->ask<std::int64_t>(query::size), seekable ? std::optional(info.length) : std::nullopt);
    EXPECT_EQ(stream->ask<bool>(query::can_fast_seek), false);
    EXPECT_EQ(stream->ask<bool>(query::can_pause), info.vod != 0);
    EXPECT_EQ(stream->ask<bool>(query::can_control_pace), info.vod != 0);
    EXPECT_EQ(stream->ask<std::int64_t>(query::caching_delay), 500'000);
    EXPECT_EQ(stream->control(query::set_pause, 1), 0);
    EXPECT_EQ(stream->control(query::title_info), -1);
    EXPECT_EQ(stream->control(query::set_seekpoint, 7), 0);
    EXPECT_THAT(player.messages(), Contains(message("Seek attempt via control routine. Pos: 7", true)));
  }
}

TEST(Log, PassesTheLibrarysLinesAndRenditionChangesOn) {
  test_player player = fresh_player();
  const auto stream = player.open(address, {{"ulvo-logmode", 1}});
  api.log(nullptr, ULVO_LOG_LEVEL_WARNING, "100%s\n\n");
  api.log(nullptr, ULVO_LOG_LEVEL_FATAL, "\n");
  api.log(nullptr, ULVO_LOG_LEVEL_NOTICE, "dropped\n");
  EXPECT_EQ(player.messages().back().text, "\n");
  EXPECT_EQ(player.log_text(priority::warning), "100%s\n\n");

  api.callbacks.bitrate_changed(nullptr, 2, 800'000, "low", api.callbacks.user);
  EXPECT_EQ(player.log_text(priority::info), "Changing to stream #2. name=low bitrate=800000\n");
}

TEST(Texts, HideSecretsInAddresses) {
  const std::pair<const char*, const char*> cases[] = {
      {"host:2077/stream?latency=5", "host:2077/stream?latency=5"},
      {"me@host:2077/s", "me@host:2077/s"},
      {"me:p@ss@host/s?dec_key=00ff&latency=5&dec_key=11", "me:***@host/s?dec_key=***&latency=5&dec_key=***"},
      {"rist://me:secret@host:1", "rist://me:***@host:1"},
  };
  for (const auto& [typed, shown] : cases) EXPECT_EQ(plugin::without_secrets(typed), shown);
}

TEST(Texts, ClassifyStatuses) {
  EXPECT_STREQ(plugin::status_text(8), "Unknown error.");
  for (const int status : {0, 7, -2, -10, -11, -13, -15}) EXPECT_TRUE(plugin::is_recoverable_status(status)) << status;
  for (const int status : {-1, -4, -7, -12, -14}) EXPECT_FALSE(plugin::is_recoverable_status(status)) << status;
}

TEST(ClientId, IsPrintableShortAndNewEachTime) {
  EXPECT_THAT(plugin::generate_client_id("b\xC3\xBCro-with-a-long-name"),
              MatchesRegex("RERA-bro-with-a-long-name-[0-9A-F]{10}"));
  EXPECT_THAT(plugin::generate_client_id(std::string(200, 'n')), MatchesRegex("RERA-n{111}-[0-9A-F]{10}"));
  EXPECT_NE(plugin::generate_client_id("pc"), plugin::generate_client_id("pc"));
}

}  // namespace
}  // namespace ulvo::testing
