// Through the C API, DTLS connections against someone who forges their sender's address: whatever that one sends in
// the clear, the stream goes on byte for byte.
#include <gmock/gmock.h>

#include <functional>
#include <optional>

#include "support/certificates.h"
#include "support/fixtures.h"
#include "support/ports.h"
#include "support/sender/rist/rist_test_sender.h"
#include "support/sender/test_sender.h"
#include "system/receiver.h"

namespace ulvo::testing {
namespace {

using ::testing::ElementsAre;

constexpr std::uint64_t bitrate = 4'000'000;
constexpr std::size_t chunk = 20 * 1316;

// The RTP header of a stream's packet, a native control packet and a stray byte.
const std::vector<byte_vector> forged{from_hex("8021 0001 00000000 12345678"), from_hex("8060 0000 00000000 00000064"),
                                      from_hex("00")};

// Reads the whole content, sending the forged datagrams after each chunk of it.
byte_vector read_while_forging(receiver& client, std::size_t size,
                               const std::function<void(const byte_vector&)>& forge) {
  byte_vector received;
  while (received.size() < size) {
    const byte_vector more = client.read(std::min(chunk, size - received.size()));
    if (more.empty()) break;
    received.insert(received.end(), more.begin(), more.end());
    for (const byte_vector& datagram : forged) forge(datagram);
  }
  return received;
}

void expect_untouched(receiver& client) {
  EXPECT_EQ(ulvo_get_last_error(client), ULVO_OK);
  EXPECT_THAT(client.statuses(), ElementsAre(ULVO_STATUS_CONNECTING, ULVO_STATUS_CONNECTED));
  EXPECT_EQ(query_statistics(client).connection.dtls, 1);
}

TEST(DtlsForgery, ANativePullGoesOn) {
  const byte_vector content = clip();
  test_sender sender({.streams = {{.content = content, .bitrate = bitrate}}, .dtls = sender_dtls{}});
  receiver client;
  ASSERT_EQ(client.connect(sender.url(), {.use_dtls = true}), ULVO_OK);
  const auto forge = [&](const byte_vector& datagram) { sender.send_forged(datagram); };
  EXPECT_TRUE(same_bytes(read_while_forging(client, content.size(), forge), content));
  expect_untouched(client);
}

TEST(DtlsForgery, ARistMainPullGoesOn) {
  const byte_vector content = clip();
  rist_test_sender sender(
      {.content = content, .bitrate = bitrate, .dtls = sender_dtls{.srp = sender_login{.password = "secret"}}});
  receiver client;
  ASSERT_EQ(ulvo_configure_id(client, "test", "secret"), ULVO_OK);
  ASSERT_EQ(client.connect(sender.url() + "?latency=100", {.use_dtls = true}), ULVO_OK);
  const auto forge = [&](const byte_vector& datagram) { sender.inject_forged(datagram); };
  EXPECT_TRUE(same_bytes(read_while_forging(client, content.size(), forge), content));
  expect_untouched(client);
}

TEST(DtlsForgery, ARistMainPushGoesOn) {
  const temporary_folder folder;
  const certificate::files files = certificate::self_signed({.rsa = true}).write(folder.path(), "server", "phrase");
  const byte_vector content = clip();
  const std::uint16_t port = free_ports();
  receiver client;
  ASSERT_EQ(ulvo_configure_rist_main_accept(client, 1, files.certificate_file.c_str(), files.key_file.c_str(), "phrase",
                                            "", ""),
            ULVO_OK);
  ASSERT_EQ(ulvo_configure_error_correction(client, 1000, ULVO_LATENCY_STATIC, 0, 0, 0, 0, 0, 0, 0, 1), ULVO_OK);
  ASSERT_EQ(ulvo_accept(client, port, client.callbacks(), 0, ULVO_ACCEPT_RIST_MAIN), ULVO_OK);
  rist_test_sender sender({.content = content, .bitrate = bitrate, .push_port = port, .dtls = sender_dtls{}});
  ASSERT_TRUE(client.wait_for_status(ULVO_STATUS_CONNECTED));
  const auto forge = [&](const byte_vector& datagram) { sender.inject_forged(datagram); };
  EXPECT_TRUE(same_bytes(read_while_forging(client, content.size(), forge), content));
  EXPECT_EQ(ulvo_get_last_error(client), ULVO_OK);
}

}  // namespace
}  // namespace ulvo::testing
