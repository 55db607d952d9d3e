/*
 * Drives the built plug-in file through its exported entry function, against a sender in the same
 * process. The fixture loads the file, finds the entry symbol for the interface version under test
 * and hands it to a `test_player`, which opens streams and collects messages. The tests then
 * compare the bytes read, the sender's record and the log. The suite runs once for each file that
 * plugin_files() lists.
 */
#include <gmock/gmock.h>

#include "player/plugin/loader.h"
#include "support/fixtures.h"
#include "support/sender/test_sender.h"
#include "support/wait.h"

namespace ulvo::testing {
namespace {

using ::testing::Contains;
using ::testing::Each;
using ::testing::Field;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string key = "000102030405060708090a0b0c0d0e0f";

// Every test ends as a player does, by unloading the file.
class Plugin : public ::testing::TestWithParam<plugin_file> {
 protected:
  Plugin() {
    void* const entry = find_symbol(library_, is_v3() ? "vlc_entry__3_0_0f" : "vlc_entry__4_0_4");
    player_.emplace(reinterpret_cast<module_entry>(entry), GetParam().version);
  }

  ~Plugin() override {
    // The log's settings and the list of pools are never destroyed, by design. Once the file that points to them is
    // gone, LeakSanitizer would report them, and could name none of its functions.
#ifndef __SANITIZE_ADDRESS__
    unload_library(library_);
    EXPECT_FALSE(is_loaded(path_));
#endif
  }

  static bool is_v3() { return GetParam().version == player_interface::v3; }

  // Members are initialized in order of declaration, so `path_` must stay before `library_`, which
  // is loaded from it. Both are ready when the constructor's body looks for the entry.
  const std::string path_ = (build_folder() / "plugins" / GetParam().name).make_preferred().string();
  void* const library_ = load_library(path_);
  std::optional<test_player> player_;
};

INSTANTIATE_TEST_SUITE_P(Each, Plugin, ::testing::ValuesIn(plugin_files()), [](const auto& instance) {
  return instance.param.version == player_interface::v3 ? "Interface3" : "Interface4";
});

// The list is compared whole and in order, so a new option or a changed default must appear at its
// exact place. For version 4 all eight "1003" entries are taken out first.
TEST_P(Plugin, DescribesItself) {
  const std::string version = "Ulvo access plugin version 1.16.5.44584";
  // clang-format off
  std::vector<std::string> expected{
      "0", "107 Ulvo Access", "108 Ulvo", "109 " + version, "10a " + version,
      "101 1 ulvo", "101 1 mmt", "101 1 ulvommt", "101 1 ulvots", "102 access", "103 15",
      "1 6", "1001 4", "1 7", "1001 402", "104 AccessOpen", "105 AccessClose",
      "1 81", "100c",         "1000 ulvo-dec-key", "1001 ",
      "1 40", "100c", "1003", "1000 ulvo-logmode", "1001 -1",
      "1 40", "100c", "1003", "1000 ulvo-latency", "1001 5000",
      "1 40", "100c", "1003", "1000 player-cache", "1001 500",
      "1 60", "100c", "1003", "1000 ulvo-full-frames",
      "1 60", "100c", "1003", "1000 ulvo-fixed-latency",
      "1 60", "100c", "1003", "1000 ulvo-adaptive-latency",
      "1 60", "100c",         "1000 ulvo-fixed-end-to-end-delay",
      "1 40", "100c", "1003", "1000 ulvo-fec", "1001 0",
      "1 40", "100c", "1003", "1000 ulvo-fecblock", "1001 200"};
  // clang-format on
  if (!is_v3()) std::erase(expected, "1003");
  EXPECT_EQ(player_->descriptor_result(), 0);
  EXPECT_EQ(player_->descriptor_calls(), expected);
}

TEST_P(Plugin, ReadsAnEncryptedStreamOverALossyLinkAndLeavesNoThread) {
  const byte_vector content = clip();
  test_sender sender({.streams = {{.content = content}},
                      .media = {.encryption = {sender_cipher::aes128, key}},
                      .path = both_ways({.loss = 0.05})});
  // Counted with the sender already running, so that its threads are in both counts.
  const int threads_before = thread_count();
  auto stream = player_->open(sender.url(), {{"ulvo-dec-key", key}});
  ASSERT_TRUE(stream) << player_->log_text(priority::error);
  EXPECT_TRUE(same_bytes(stream->read_all(content.size()), content));
  // Shows that packets really were lost; otherwise the comparison above would say nothing about
  // repair.
  EXPECT_GT(sender.record().resent_packets, 0u);
  stream.reset();
  EXPECT_TRUE(wait_until([&] { return thread_count() <= threads_before; }));
}

TEST_P(Plugin, NamesItsComputerInTheIdentifierItSends) {
  test_sender sender({.streams = {{.content = clip()}}});
  ASSERT_TRUE(player_->open(sender.url())) << player_->log_text(priority::error);
  const std::string id = sender.record().pulls.back().ui_id;
  const std::string start = "RERA-" + computer_name_in_identifier() + "-";
  EXPECT_TRUE(id.starts_with(start)) << id;
  // Ten characters follow the start: a computer called HOST gives "RERA-HOST-", itself 10 long,
  // and so 20 in all. The next check allows only digits and capital A to F among them.
  EXPECT_EQ(id.size(), start.size() + 10) << id;
  EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF", start.size()), std::string::npos) << id;
}

TEST_P(Plugin, SeeksInOnDemandContent) {
  const byte_vector content = clip();
  test_sender sender({.streams = {{.content = content, .on_demand = true, .transfer_bitrate = 8'000'000}}});
  const auto stream = player_->open(sender.url());
  ASSERT_TRUE(stream) << player_->log_text(priority::error);
  EXPECT_EQ(stream->ask<std::uint64_t>(query::size), content.size());
  EXPECT_TRUE(same_bytes(stream->read_all(20'000), byte_view(content).first(20'000)));

  // The first position is no multiple of 188, the size of a transport stream packet: 300,001
  // leaves 141, so the seek must be exact to the byte. The second goes backwards, after the stream
  // has been read to its end.
  for (const std::size_t position : {300'001, 188}) {
    ASSERT_EQ(stream->seek(position), 0);
    EXPECT_TRUE(same_bytes(stream->read_all(content.size()), byte_view(content).subspan(position)));
  }

  const auto seek_message = Field(&player_message::text, "Seeking to 300001");
  // The seek to 188 has a text of its own, so version 3 must log this one exactly once.
  EXPECT_THAT(player_->messages(), Contains(seek_message).Times(is_v3() ? 1 : 0));
  if (!is_v3()) {
    EXPECT_THAT(player_->messages(), Each(Field(&player_message::to_parent, false)));
  }
}

TEST_P(Plugin, KeepsPlayingAndLogsNoSecretWhileASecondOpenFails) {
  const byte_vector content = clip();
  test_sender sender({.streams = {{.content = content}},
                      .media = {.encryption = {sender_cipher::aes128, key}},
                      .pulls = {.password = "sesame"}});
  const std::string place = "@127.0.0.1:" + std::to_string(sender.port()) + "/stream?dec_key=" + key;
  const auto stream = player_->open("ulvo://me:sesame" + place, {{"ulvo-logmode", 1}});
  ASSERT_TRUE(stream) << player_->log_text(priority::error);

  // The wrong password begins with the right one, so a search for "sesame" finds either in the
  // log.
  std::jthread other([&] { EXPECT_FALSE(player_->open("ulvo://me:sesame2" + place, {{"ulvo-logmode", 1}})); });
  EXPECT_TRUE(same_bytes(stream->read_all(content.size()), content));
  // The second open must have ended before its messages are looked for.
  other.join();

  EXPECT_THAT(player_->log_text(priority::error), HasSubstr("Connection attempt failed. Error:Authorization failed."));
  // Shows that the detailed log was on; without it, finding no secret below would prove little.
  EXPECT_THAT(player_->log_text(priority::debug), HasSubstr("ulvo_connect_url"));
  for (const player_message& message : player_->messages()) {
    EXPECT_THAT(message.text, Not(::testing::AnyOf(HasSubstr("sesame"), HasSubstr(key))));
  }
}

}  // namespace
}  // namespace ulvo::testing
