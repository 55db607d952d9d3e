/*
 * Follows log statements through module thresholds and prefixes to a stream, callback, standard
 * output or file, and compares the text that arrives. Levels, prefix flags and destinations are
 * global, so the fixture sets them before each test and clears them afterwards. Switching the log
 * off ends delivery, and a destination may be freed only after that. The last test checks the
 * version texts.
 */
#include "foundation/log/log.h"

#include <gmock/gmock.h>

#include <fstream>
#include <thread>

#include "foundation/log/log_config.h"
#include "foundation/time/clock.h"
#include "foundation/version.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "support/captured_log.h"
#include "support/fixtures.h"
#include "support/wait.h"

namespace ulvo::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::StartsWith;

// Heads the first record that a destination receives. The version is spelled out here, so a new
// version number means changing this line too.
const std::string banner = std::string("Ulvo ver. 1.16.5.44584 ") + platform_text() + "\n";

// Leaves thread and time out of the prefix, so that whole lines can be compared. The destructor
// switches the log off before clearing its destinations, and the folder member is destroyed only
// after that.
class Log : public ::testing::Test {
 protected:
  Log() { log_set_prefix_flags({.thread_id = false, .date_time = false}); }
  ~Log() override {
    log_off();
    log_clear_destinations();
    log_set_prefix_flags({});
  }

  std::vector<std::filesystem::path> files() const {
    std::vector<std::filesystem::path> paths(std::filesystem::directory_iterator(folder.path()), {});
    // Directory iteration has no fixed order. File names carry date and time, so sorting puts the
    // oldest file first.
    std::ranges::sort(paths);
    return paths;
  }

  static std::string text_of(const std::filesystem::path& path) {
    std::ostringstream text;
    // Streaming an empty file sets the fail bit of `text`, but str() still returns "", which the
    // flushing test relies on.
    text << std::ifstream(path).rdbuf();
    return text.str();
  }

  temporary_folder folder;
};

TEST_F(Log, StatementThatIsOffEvaluatesNothing) {
  int evaluated = 0;
  // The operands have a side effect on purpose: the count stays 0 only if the macro skips the
  // whole expression, not just the output.
  ULVO_LOG_FATAL(log_module::general) << ++evaluated;
  ULVO_LOG_NOTICE(log_module::failover) << ++evaluated;
  EXPECT_EQ(evaluated, 0);
}

TEST_F(Log, EachModuleHasItsOwnThresholdWhichNoticesAlwaysPass) {
  std::ostringstream out;
  ASSERT_TRUE(log_set_all_levels_stream(log_level::all, &out));
  log_set_module_level(log_module::packets, log_level::warning);
  // Modules 17 and -1 do not exist; setting their level must be ignored without touching another
  // module's.
  log_set_module_level(log_module{17}, log_level::debug);
  log_set_module_level(log_module{-1}, log_level::debug);
  // 3, 4 and 5 reach the warning threshold, and -2 is the notice level, which passes although it
  // is the lowest number. Level 0 has no letter and prints as "?".
  for (const int level : {0, 1, 2, 3, 4, 5, -2}) ULVO_LOG(log_level{level}, log_module::packets) << "p";
  for (const int level : {0, 1, 2}) ULVO_LOG(log_level{level}, log_module::general) << "g";

  EXPECT_EQ(out.str(), banner + "[W] p\n[E] p\n[F] p\n[N] p\n[?] g\n[D] g\n[I] g\n");
  EXPECT_TRUE(log_is_debug(log_module::general));
  EXPECT_FALSE(log_is_debug(log_module::packets) || log_is_debug(log_module{17}));
}

TEST_F(Log, PrefixNamesProcessThreadAndTime) {
  const captured_log log;
  // Flags not named here keep their defaults, which is why thread and time appear as well.
  log_set_prefix_flags({.process_id = true});
  ULVO_LOG_INFO(log_module::general) << "text";
  EXPECT_THAT(log.records(),
              ElementsAre(::testing::AllOf(StartsWith(banner + "[" + std::to_string(platform::current_process_id()) +
                                                      "] [" + std::to_string(platform::current_thread_id()) + "] [2"),
                                           EndsWith("][I] text\n"))));

  // tm_mon counts from 0 and tm_year from 1900, so this is March 2024. Month and day are not
  // padded, and a fraction of zero microseconds is left out.
  const std::tm time{.tm_sec = 3, .tm_min = 7, .tm_hour = 9, .tm_mday = 5, .tm_mon = 2, .tm_year = 124};
  EXPECT_EQ(log_time_text(time, 42'000), "2024-3-5 09:07:03.042000");
  EXPECT_EQ(log_time_text(time, 0), "2024-3-5 09:07:03");
}

TEST_F(Log, CallbackSurvivesBeingSwitchedOffAndFailedChanges) {
  const captured_log log;
  {
    // This writer begins while the log is on and ends after log_off(); its line must not reach the
    // callback.
    LogWriter begun_earlier(log_level::error, log_module::general);
    log_off();
  }
  // Each refused change must leave the log off and the earlier callback in place.
  EXPECT_FALSE(log_set_callback_and_levels(log_level::all, nullptr, nullptr));
  EXPECT_FALSE(log_set_all_levels_stream(log_level::all, nullptr));
  EXPECT_FALSE(log_set_all_levels_file(log_level::all, (folder / "missing").string(), "x"));
  ULVO_LOG_FATAL(log_module::general) << "still off";

  // Setting a level is enough to switch the remembered callback on again.
  log_set_module_level(log_module::general, log_level::debug);
  ULVO_LOG_DEBUG(log_module::general) << "one";
  ULVO_LOG_DEBUG(log_module::general) << "two";
  EXPECT_THAT(log.records(), ElementsAre(banner + "[D] one\n", "[D] two\n"));
}

TEST_F(Log, GoesToStandardOutputByDefault) {
  ::testing::internal::CaptureStdout();
  log_use_default_output(log_level::info);
  ULVO_LOG_INFO(log_module::general) << "text";
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), banner + "[I] text\n");
}

TEST_F(Log, NoLineReachesACallbackWhoseContextWasFreedAfterLogOff) {
  struct context {
    // Has no lock: the log must call back from one thread at a time, and the test reads the lines
    // only after log_off(). Only the count is read while the writers run.
    std::vector<std::string> lines;
    std::atomic<int> count{0};
  };
  const auto collect = [](void* opaque, int level, const char* text) {
    EXPECT_EQ(level, 2);
    static_cast<context*>(opaque)->lines.emplace_back(text);
    ++static_cast<context*>(opaque)->count;
  };
  // The writers run on through all rounds. A jthread asks its thread to stop and joins it when
  // destroyed, so a failed ASSERT leaves no thread behind.
  std::vector<std::jthread> writers;
  for (int i = 0; i < 3; ++i) {
    writers.emplace_back([](const std::stop_token& stop) {
      for (; !stop.stop_requested(); std::this_thread::yield())
        ULVO_LOG_INFO(log_module::packets) << "whole "
                                           << "line";
    });
  }
  for (int round = 0; round < 100; ++round) {
    const auto sink = std::make_unique<context>();
    log_set_callback_and_levels(log_level::info, collect, sink.get());
    // Not an ASSERT, because returning here would free the sink while the log still calls it.
    EXPECT_TRUE(wait_until([&] { return sink->count > 3; }));
    // Must wait for callbacks still running, since the sink is freed at the end of the round.
    log_off();
    ASSERT_EQ(sink->lines.at(0), banner + "[I] whole line\n");
    // The first line carries the banner, so one less than the count must match exactly; a torn or
    // mixed line would lower the number.
    ASSERT_EQ(std::ranges::count(sink->lines, "[I] whole line\n"), sink->count - 1);
  }
}

TEST_F(Log, FileIsFlushedByErrorsAndByLogOff) {
  ASSERT_TRUE(log_set_all_levels_file(log_level::info, folder.path().string(), "receiver"));
  const std::filesystem::path file = files().at(0);
  std::string name = file.filename().string();
  std::ranges::replace_if(
      name, [](char character) { return std::isdigit(character) != 0; }, '#');
  EXPECT_EQ(name, "receiver_########_######.log");

  ULVO_LOG_WARNING(log_module::general) << "a";
  // Even the banner is still in the buffer; the error below writes out everything before it.
  EXPECT_EQ(text_of(file), "");
  ULVO_LOG_ERROR(log_module::general) << "b";
  EXPECT_EQ(text_of(file), banner + "[W] a\n[E] b\n");
  ULVO_LOG_INFO(log_module::general) << "c";
  log_off();
  EXPECT_THAT(text_of(file), EndsWith("[I] c\n"));
}

TEST_F(Log, FileRollsOverAfterTheLineThatMadeItTooLarge) {
  int rotations = 0;
  ASSERT_TRUE(log_open_file(
      {.directory = folder.path().string(), .prefix = "r", .max_size_mb = 1, .on_rotation = [&] { ++rotations; }}));
  log_set_module_level(log_module::general, log_level::info);
  // 1'048'476 characters plus banner and prefix stay just below the limit of 1'048'576. The 100
  // characters of the next message cross it, yet still belong to the first file.
  ULVO_LOG_INFO(log_module::general) << std::string(1024 * 1024 - 100, 'x');
  EXPECT_EQ(rotations, 0);

  // File names count whole seconds.
  ASSERT_TRUE(wait_until([opened = unix_time_now()] { return unix_time_now() > opened; }));
  ULVO_LOG_INFO(log_module::general) << std::string(100, 'y');
  ULVO_LOG_INFO(log_module::general) << "next";
  log_off();

  EXPECT_EQ(rotations, 1);
  ASSERT_EQ(files().size(), 2U);
  EXPECT_TRUE(text_of(files()[0]).ends_with("yyy\n"));
  EXPECT_EQ(text_of(files()[1]), banner + "[I] next\n");
}

TEST(Version, TextsAgreeWithTheNumbers) {
  std::ostringstream expected;
  expected << version_major() << '.' << version_minor() << '.' << version_patch() << '.' << version_build() << ' '
           << platform_text();
  EXPECT_EQ(version_full_text(), expected.str());
  EXPECT_EQ(version_tagged_text(), "marvo_ver:" + expected.str());
}

}  // namespace
}  // namespace ulvo::testing
