// The library as a whole program meets it.
#include <gmock/gmock.h>

#include <csignal>
#include <filesystem>
#include <regex>

#include "support/posix/child_process.h"
#include "support/sender/test_sender.h"
#include "system/receiver.h"
#include "ts/packet/ts_header.h"

namespace ulvo::testing {
namespace {

// Looks at the library from outside: through the threads and descriptors the process holds, and
// through example programs run as child processes against a `test_sender`. The examples are judged
// by their exit status, their output and the file they save. Where one has to be stopped by a
// signal, the test first waits for proof that data has arrived.
std::ptrdiff_t entries_of(const char* folder) {
  // Iterating over /proc/self/fd opens a descriptor that is listed too. It is in the count before
  // and after, so comparing the two stays exact.
  return std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator());
}

TEST(Process, DeletedHandlesLeaveNoThreadAndNoSocket) {
  const test_sender willing({.streams = {{.content = clip()}}});
  const test_sender refusing(
      {.streams = {{.content = clip()}}, .pulls = {.answers = {refuse_pull(sender_status::full)}}});
  // Counted once both senders run, since their own threads and sockets last beyond the second
  // count.
  const auto threads = entries_of("/proc/self/task");
  const auto descriptors = entries_of("/proc/self/fd");
  {
    // Three stages of a handle's life: never connected, playing, and turned away. The block's end
    // deletes them before the next count.
    receiver idle, playing, refused;
    ASSERT_EQ(playing.connect(willing.url()), ULVO_OK);
    EXPECT_EQ(playing.read(100).size(), 100u);
    EXPECT_EQ(refused.connect(refusing.url()), ULVO_ERROR_FAILED);

    // Shows that a playing handle's thread does appear in the folder, so that the thread count
    // below can notice one left behind.
    std::int32_t thread_id = 0;
    ASSERT_EQ(ulvo_get_descriptors(playing, nullptr, &thread_id, nullptr), ULVO_OK);
    EXPECT_TRUE(std::filesystem::exists("/proc/self/task/" + std::to_string(thread_id)));
  }
  EXPECT_EQ(entries_of("/proc/self/fd"), descriptors);
  // The system may list a thread for a moment after it has been joined.
  EXPECT_TRUE(wait_until([&] { return entries_of("/proc/self/task") == threads; }));
}

TEST(Process, TheDocumentedExampleSavesAStream) {
  const byte_vector content = clip();
  const test_sender sender({.streams = {{.content = content, .on_demand = true, .transfer_bitrate = 8'000'000}},
                            .path = both_ways({.loss = 0.02})});
  const temporary_folder folder;
  run({build_folder() / "save_stream", sender.url(), folder / "saved.ts"});
  EXPECT_TRUE(same_bytes(read_file(folder / "saved.ts"), content));
}

TEST(Process, TheDocumentedExampleKeepsAllThatItReadWhenStopped) {
  const byte_vector content = clip("long.ts");
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    const test_sender sender({.streams = {{.content = content}}});
    const temporary_folder folder;
    const std::filesystem::path saved = folder / "saved.ts";
    child_process saving({build_folder() / "save_stream", sender.url(), saved});
    ASSERT_TRUE(wait_until([&] {
      std::error_code missing;
      // On an error `file_size` returns the largest value of its type, which would pass as more
      // than 100,000 bytes. The check of `missing` keeps the wait going until the file exists.
      return std::filesystem::file_size(saved, missing) > 100'000 && !missing;
    })) << saving.errors();
    saving.send_signal(signal);
    EXPECT_EQ(saving.wait(), 0) << saving.errors();

    // What stdio still held would be lost, and the file would end within a packet.
    const byte_vector bytes = read_file(saved);
    EXPECT_EQ(bytes.size() % ts_packet_size, 0u);
    // The `min` keeps `first` within the content; a saved file that is too long then fails the
    // comparison instead of reading out of bounds.
    EXPECT_TRUE(same_bytes(bytes, byte_view(content).first(std::min(bytes.size(), content.size()))));
  }
}

TEST(Process, TheDocumentedExampleEndsWhenTheSenderFallsSilent) {
  constexpr std::size_t payloads = 100;
  const byte_vector content = clip("long.ts");
  const test_sender stalled({.streams = {{.content = content}}, .media = {.payload_limit = payloads}});
  const temporary_folder folder;
  // The last argument is the silence in seconds that the example puts up with, as its error
  // message confirms.
  child_process saving({build_folder() / "save_stream", stalled.url(), folder / "saved.ts", "2"});
  EXPECT_EQ(saving.wait(), 1);
  EXPECT_THAT(saving.errors(), ::testing::HasSubstr("no data for more than 2 s"));
  EXPECT_TRUE(same_bytes(read_file(folder / "saved.ts"), byte_view(content).first(payloads * ts_datagram_size)));
}

// A sender that stalls keeps the connection, so only the example itself can end.
TEST(Process, TheExampleThatLoadsThePluginSaysHowFarItHasComeAndStopsWhenAsked) {
  constexpr std::size_t payloads = 100;
  const test_sender stalled({.streams = {{.content = clip("long.ts")}}, .media = {.payload_limit = payloads}});
  const std::string plugin = build_folder() / "plugins" / "libaccess_ulvo_plugin.so";
  // Puts the program, the plugin and the address before the given arguments. `env` has to be
  // inserted after them to end up in front, as it is the command that is run.
  const auto load_plugin = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {build_folder() / "load_plugin", plugin, stalled.url()});
    // The log's settings and the list of pools are never destroyed, by design. Once the example has unloaded the file
    // that points to them, LeakSanitizer would report them, and could name none of its functions.
#ifdef __SANITIZE_ADDRESS__
    arguments.insert(arguments.begin(), {"env", "ASAN_OPTIONS=detect_leaks=0"});
#endif
    return arguments;
  };

  child_process counting(load_plugin({}));
  // Waits for the full total, so the signal comes when nothing more is due and the final figure is
  // exact.
  EXPECT_TRUE(counting.wait_for_text(std::to_string(payloads * ts_datagram_size) + " bytes so far\n"))
      << counting.errors();
  counting.send_signal(SIGINT);
  EXPECT_EQ(counting.wait(), 0) << counting.errors();
  // The leading line break ties the figure to the start of a line; without it a longer number with
  // the same ending would match.
  EXPECT_THAT(counting.output(), ::testing::EndsWith("\n" + std::to_string(payloads * ts_datagram_size) + " bytes\n"));

  const std::string counted = run(load_plugin({"50000"}));
  std::smatch last;
  ASSERT_TRUE(std::regex_search(counted, last, std::regex("\n([0-9]+) bytes\n$"))) << counted;
  EXPECT_GE(std::stoul(last[1]), 50'000u);
  // The example may overshoot by less than 64 packets, 64 * 188 = 12,032 bytes, so a total of
  // 62,032 already fails.
  EXPECT_LT(std::stoul(last[1]), 50'000u + 64 * ts_packet_size);
}

}  // namespace
}  // namespace ulvo::testing
