// The library as a whole program meets it.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/posix/child_process.h"
#include "support/sender/test_sender.h"
#include "system/receiver.h"

namespace ulvo::testing {
namespace {

std::ptrdiff_t entries_of(const char* folder) {
  return std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator());
}

TEST(Process, DeletedHandlesLeaveNoThreadAndNoSocket) {
  const test_sender willing({.streams = {{.content = clip()}}});
  const test_sender refusing(
      {.streams = {{.content = clip()}}, .pulls = {.answers = {refuse_pull(sender_status::full)}}});
  const auto threads = entries_of("/proc/self/task");
  const auto descriptors = entries_of("/proc/self/fd");
  {
    receiver idle, playing, refused;
    ASSERT_EQ(playing.connect(willing.url()), ULVO_OK);
    EXPECT_EQ(playing.read(100).size(), 100u);
    EXPECT_EQ(refused.connect(refusing.url()), ULVO_ERROR_FAILED);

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

}  // namespace
}  // namespace ulvo::testing
