// The ready queue against what other programs write and read.
#include <gmock/gmock.h>

#include "session/forwarding/ready_queue_ts_proxy.h"
#include "session/queue/queue_fixtures.h"
#include "support/ports.h"
#include "support/posix/child_process.h"
#include "ts/packet/ts_header.h"

namespace ulvo::testing {
namespace {

// The packet carries five bytes, a1 to a5, of the 16-byte block that the cipher starts from, here
// behind the flag bytes 11 00. The queue has to place them at bytes 0 and 8 and leave the rest
// zero, as in the block given to openssl, or the two sides would produce different streams.
TEST(QueuePeers, DecryptsWhatOpensslEncrypted) {
  const byte_vector payload = seeded_bytes(ts_datagram_size);
  const std::string long_key = std::string(queue_key) + queue_key;
  const std::array<std::string, 3> ciphers[] = {
      {"aes128", "-aes-128-ctr", queue_key}, {"aes256", "-aes-256-ctr", long_key}, {"chacha20", "-chacha20", long_key}};
  for (const auto& [name, option, key] : ciphers) {
    const std::string text = run({"openssl", "enc", option, "-K", key, "-iv", "a1a2a3a4a5000000a1a2a3a4a5000000"},
                                 std::string(payload.begin(), payload.end()));
    ready_queue queue({});
    ASSERT_TRUE(queue.set_decryption(name, key));
    queue.queueBuffer(media_packet(1, from_hex("11 00 a1a2a3a4a5"), bytes_of(text)), flag_form::one_byte);
    EXPECT_TRUE(same_bytes(read_all(queue), payload)) << name;
  }
}

TEST(QueuePeers, FfprobeReadsTheForwardedStream) {
  const std::uint16_t port = free_ports();
  child_process probe({"ffprobe", "-v", "error", "-analyzeduration", "500000", "-show_entries", "stream=codec_name",
                       "-f", "mpegts", "udp://127.0.0.1:" + std::to_string(port)});
  asio::io_context io;
  ready_queue_ts_proxy queue({}, io, {.destination = {asio::ip::address_v4::loopback(), port}});

  const byte_vector content = clip("long.ts");
  // UDP loses what is sent before ffprobe has bound its port, so the loop goes on through a long
  // clip until the probe has ended. Waiting up to 1 ms before each datagram also paces the
  // sending. A last piece shorter than a datagram is left out.
  for (byte_view rest = content; rest.size() >= ts_datagram_size && !probe.wait(std::chrono::milliseconds(1));
       rest = rest.subspan(ts_datagram_size)) {
    queue.queueBuffer(media_packet(0, from_hex("00"), rest.first(ts_datagram_size)), flag_form::one_byte);
  }
  EXPECT_THAT(probe.output(), ::testing::AllOf(::testing::HasSubstr("h264"), ::testing::HasSubstr("aac")));
}

}  // namespace
}  // namespace ulvo::testing
