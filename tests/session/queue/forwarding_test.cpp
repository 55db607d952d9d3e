/*
 * Checks that a forwarding queue sends decoded payloads on by UDP and records them, and that the
 * recorder starts new files by size. Packets go into the queue, their payloads come out at a
 * loopback socket owned by the fixture, and the files are read back from a temporary folder.
 * Recordings are read only after the queue or recorder is destroyed, so that what it wrote is
 * complete on disk.
 */
#include <gmock/gmock.h>

#include "queue_fixtures.h"
#include "session/forwarding/ready_queue_ts_proxy.h"
#include "support/captured_log.h"
#include "support/fixtures.h"
#include "support/wait.h"

namespace ulvo::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Directory order is unspecified, so a test with several files has to compare them in any order.
std::vector<byte_vector> recordings_in(const temporary_folder& folder) {
  std::vector<byte_vector> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) files.push_back(read_file(entry));
  return files;
}

class Forwarding : public ::testing::Test {
 protected:
  ts_proxy_settings proxy_from(const std::string& local_address) const {
    return {receiver_.local_endpoint(), local_address, (folder_ / "rec").string()};
  }

  byte_vector receive() {
    // Waiting for data first keeps the blocking receive below from hanging the test. A timeout
    // gives an empty vector, which fails the caller's comparison.
    if (!wait_until([&] { return receiver_.available() > 0; })) return {};
    byte_vector datagram(1500);
    datagram.resize(receiver_.receive(asio::buffer(datagram)));
    return datagram;
  }

  // The context comes before the socket because members are built in this order and destroyed in
  // reverse.
  asio::io_context io_;
  asio::ip::udp::socket receiver_{io_, {asio::ip::address_v4::loopback(), 0}};
  temporary_folder folder_;
};

TEST_F(Forwarding, SendsAndRecordsTheDecodedPayloadAndGivesTheReaderNothing) {
  queue_owner owner;
  owner.takes_packets = true;
  {
    ready_queue_ts_proxy queue({.handler = &owner}, io_, proxy_from("127.0.0.1"));
    queue.set_decryption("aes128", queue_key);
    queue.queueBuffer(encrypted_packet(1, from_hex("10"), bytes_of("live")), flag_form::one_byte);
    queue.queueBuffer(media_packet(2, from_hex("00 01"), bytes_of("stored")), flag_form::two_byte);
    // What was forwarded must not also be queued for the reader.
    EXPECT_FALSE(queue.GetFrame().buffer || queue.has_output());
  }
  EXPECT_EQ(receive(), bytes_of("live"));
  EXPECT_EQ(receive(), bytes_of("stored"));
  EXPECT_EQ(owner.first_ready, 1);
  EXPECT_THAT(recordings_in(folder_), ElementsAre(bytes_of("livestored")));
}

TEST_F(Forwarding, RecordsEvenWhenItCannotSend) {
  captured_log log(log_level::error);
  // The queue is a temporary, destroyed at the end of this statement, before the recording is
  // read.
  ts_proxy_queue(io_, proxy_from("no address")).insert(bytes_of("kept"));
  EXPECT_EQ(log.count("addr from string error"), 1);
  EXPECT_EQ(log.count("m_socket.send error"), 1);
  EXPECT_THAT(recordings_in(folder_), ElementsAre(bytes_of("kept")));
}

TEST(Recording, RotatesWithoutOverwritingAFileOfTheSameMinute) {
  const temporary_folder folder;
  {
    // A file is left once it holds more than 4 bytes: "aaaa" makes 4, so "b" still joins it, and
    // "ccccc" and "d" each begin a new one.
    stream_recorder recorder((folder / "rec").string(), 4);
    for (const char* text : {"aaaa", "b", "ccccc", "d"}) recorder.write(bytes_of(text));
  }
  EXPECT_THAT(recordings_in(folder), UnorderedElementsAre(bytes_of("aaaab"), bytes_of("ccccc"), bytes_of("d")));
}

TEST(Recording, SaysOnceThatItCannotRecord) {
  const temporary_folder folder;
  captured_log log(log_level::error);
  stream_recorder recorder((folder / "missing" / "rec").string(), 1);
  // Nothing more may be logged for this write: one record is expected in all.
  recorder.write(bytes_of("lost"));
  EXPECT_THAT(log.records(), ElementsAre(::testing::HasSubstr("recording ends")));
}

}  // namespace
}  // namespace ulvo::testing
