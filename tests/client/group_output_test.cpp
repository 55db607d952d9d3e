/*
 * Checks the two ends of a group's output: a bounded queue that gives up packets when its reader
 * falls behind, and a forwarder that passes the stream on to a file or a UDP address.
 */
#include <gtest/gtest.h>

#include "client/failover/group_forwarder.h"
#include "client/failover/group_output_queue.h"
#include "support/fixtures.h"

namespace ulvo::testing {
namespace {

TEST(GroupOutputQueue, GivesUpItsOlderHalfButNeverThePacketBeingReadAndCountsWhatItGaveUp) {
  group_output_queue queue(4);
  byte_vector room(100);
  queue.push(copy_to_buffer(bytes_of("aa")));
  EXPECT_EQ(queue.read(byte_span(room).first(1)), 1U);
  // At "ee" the queue holds its four, so "bb" and "cc" go, while "aa" stays because one byte of it
  // has been read. That leaves "a", "dd", "ee" and "ff".
  for (const char* packet : {"bb", "cc", "dd", "ee", "ff"}) queue.push(copy_to_buffer(bytes_of(packet)));
  EXPECT_EQ(queue.discarded(), 2U);

  room.resize(queue.read(room).value());
  EXPECT_EQ(room, bytes_of("addeeff"));
  EXPECT_EQ(queue.read(room), std::nullopt);
}

TEST(GroupForwarder, KeepsNothingOfAFailedAttemptAndStartsEachOutputOnce) {
  const temporary_folder folder;
  const std::string path = (folder / "out.ts").string();
  asio::io_context io;
  {
    group_forwarder forwarder(io);
    EXPECT_FALSE(forwarder.set_udp_proxy({.host = "127.0.0.1", .port = 9, .local_address = "no address"}));
    EXPECT_FALSE(forwarder.set_udp_proxy({.host = "127.0.0.1", .port = 9, .record_prefix = path + "/no/folder"}));
    EXPECT_TRUE(forwarder.set_udp_proxy({.record_prefix = path}));
    forwarder.forward(bytes_of("stream"));
    EXPECT_TRUE(forwarder.set_udp_proxy({.host = "127.0.0.1", .port = 9}));
    EXPECT_FALSE(forwarder.set_udp_proxy({.host = "127.0.0.1", .port = 9}));
    EXPECT_FALSE(forwarder.set_udp_proxy({.record_prefix = path}));
  }
  // Read after the forwarder is gone, so that the recording is closed.
  EXPECT_EQ(read_file(path), bytes_of("stream"));
}

}  // namespace
}  // namespace ulvo::testing
