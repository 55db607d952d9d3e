/*
 * Checks the encryption of control packets against the openssl command line tool, for three key
 * sizes. What a channel sends is decrypted by openssl, and what openssl encrypts is received by
 * the channel. An encrypted packet is a plain 12-byte header, a 5-byte counter and then the
 * ciphertext, which covers two marker bytes and the message.
 */
#include <gtest/gtest.h>

#include "protocol/channel_ends.h"
#include "support/posix/child_process.h"

namespace ulvo::testing {
namespace {

std::string hex_of(byte_view bytes) {
  std::string hex;
  for (const std::uint8_t byte : bytes) hex += {"0123456789ABCDEF"[byte >> 4], "0123456789ABCDEF"[byte & 15]};
  return hex;
}

// Counter mode is its own inverse.
byte_vector through_openssl(byte_view key, byte_view counter, byte_view data) {
  // Five counter bytes and three zeros make eight bytes, and the 16-byte initial block is those
  // eight twice. A 16-byte key selects aes-128-ctr.
  const std::string half_iv = hex_of(counter) + "000000";
  return bytes_of(run({"openssl", "enc", "-aes-" + std::to_string(8 * key.size()) + "-ctr", "-K", hex_of(key), "-iv",
                       half_iv + half_iv},
                      std::string(data.begin(), data.end())));
}

TEST(ControlEncryption, AgreesWithOpensslInBothDirections) {
  const std::string message = hex_of(seeded_bytes(50));
  const byte_vector marked = from_hex("554C" + message);
  asio::io_context io;
  std::optional<std::uint64_t> last_counter;

  for (const std::size_t key_size : {16U, 24U, 32U}) {
    const byte_vector key = seeded_bytes(key_size, 2);
    const channel_end end(io);
    end.channel->set_key(key);

    end.channel->send_request(message_of(message), control_type::reliable_request);
    const byte_vector sent = end.channel->take_sent().at(0);
    const byte_view counter = byte_view(sent).subspan(12, 5);
    EXPECT_TRUE(same_bytes(byte_view(sent).first(12), from_hex("0063 0100 01000000 01020304")));
    EXPECT_TRUE(same_bytes(through_openssl(key, counter, byte_view(sent).subspan(17)), marked));

    const auto value = byte_reader(counter).little_endian<std::uint64_t, 5>();
    // The counter's starting value is not known, so the first round passes by itself; later rounds
    // expect one more, although each has a new channel and key.
    EXPECT_EQ(value, last_counter.value_or(value - 1) + 1) << "all channels share one counter";
    last_counter = value;

    // This counter is unrelated to the one used for sending: the receiver has to take it from the
    // packet. The owner then sees the header and the message, without counter or marker.
    const std::string header = "0063 0000 09000000 01020304";
    EXPECT_TRUE(
        end.receive(from_hex(header + "F1F2F3F4F5" + hex_of(through_openssl(key, from_hex("F1F2F3F4F5"), marked)))));
    EXPECT_TRUE(same_bytes(end.owner->requests.at(0), from_hex(header + message)));
  }
}

}  // namespace
}  // namespace ulvo::testing
