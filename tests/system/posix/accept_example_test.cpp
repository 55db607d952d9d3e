// The example program that waits for a pushed stream, run as its users would run it.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/ports.h"
#include "support/posix/child_process.h"
#include "support/sender/test_sender.h"

namespace ulvo::testing {
namespace {

constexpr std::uint32_t reason_stopped = 13;

TEST(AcceptExample, ReadsFromBeforeTheSenderComesUntilItLeaves) {
  const byte_vector content = clip();
  const std::uint16_t port = free_ports();
  const temporary_folder folder;
  const std::filesystem::path saved = folder / "saved.ts";
  child_process program({build_folder() / "receive_push", std::to_string(port), saved});
  ASSERT_TRUE(program.wait_for_text("waiting on port"));

  test_sender sender({.streams = {{.content = content, .bitrate = 10'000'000}},
                      .push = sender_push{.target = {.port = port}, .password = "secret"}});
  const auto saved_or_ended = [&] {
    return std::filesystem::file_size(saved) >= content.size() || program.wait(std::chrono::milliseconds(0));
  };
  EXPECT_TRUE(wait_until(saved_or_ended));
  sender.disconnect(reason_stopped);
  EXPECT_EQ(program.wait(), 0) << program.errors();
  EXPECT_TRUE(same_bytes(read_file(saved), content));
}

}  // namespace
}  // namespace ulvo::testing
