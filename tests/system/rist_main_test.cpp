// The RIST main profile through the C API: rist:// addresses, and accepting a push.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/certificates.h"
#include "support/fixtures.h"
#include "support/ports.h"
#include "support/sender/rist/rist_test_sender.h"
#include "system/receiver.h"

namespace ulvo::testing {
namespace {

constexpr double bitrate = 8'000'000;
constexpr std::uint32_t latency_ms = 2000;

TEST(RistMain, PullsAStreamWithItsNullsOverALossyLink) {
  const byte_vector content = clip();
  const rist_test_sender sender({.content = content,
                                 .bitrate = bitrate,
                                 .framing = {.reduced_headers = true, .delete_nulls = true},
                                 .to_receiver = {.loss = 0.05, .delay = std::chrono::milliseconds(10)}});
  receiver client;
  ASSERT_EQ(client.connect(sender.url() + "?latency=" + std::to_string(latency_ms)), ULVO_OK);
  EXPECT_TRUE(same_bytes(client.read(content.size()), content));

  const all_statistics statistics = query_statistics(client);
  EXPECT_GT(statistics.correction.arq_recovered, 0U);
  EXPECT_EQ(statistics.correction.not_recovered, 0U);
  EXPECT_EQ(statistics.network.latency_ms, latency_ms);

  EXPECT_EQ(ulvo_disconnect(client), ULVO_OK);
  EXPECT_TRUE(wait_until([&] { return sender.record().farewells == 3; }));
  EXPECT_GT(sender.record().deleted_nulls, 0U);
  EXPECT_EQ(sender.record().full_headers + sender.record().malformed, 0U);
}

TEST(RistMain, GoesOnAfterMalformedDatagrams) {
  const byte_vector content = clip();
  rist_test_sender sender({.content = content, .bitrate = bitrate});
  receiver client;
  ASSERT_EQ(client.connect(sender.url() + "?latency=100"), ULVO_OK);
  for (const char* datagram :
       {"00", "3008 88B6 07B0 07B0", "0000 0800 4500", "0000 88B5 00", "0000 88B6 07B0 07B0",
        "0000 88B6 07B1 07B1 80C8 FFFF 12345678", "0000 88B6 07B0 07B0 9F21 0100 00000000 12345679 5249 FFFF"}) {
    sender.inject(from_hex(datagram));
  }
  EXPECT_TRUE(same_bytes(client.read(content.size()), content));
}

TEST(RistMain, EndsAPullWhenTheSenderLeaves) {
  rist_test_sender sender({.content = clip()});
  receiver client;
  ASSERT_EQ(client.connect(sender.url() + "?latency=100"), ULVO_OK);
  ASSERT_FALSE(client.read(1).empty());
  sender.leave();
  EXPECT_TRUE(wait_until([&] { return client.statuses().back() != ULVO_STATUS_CONNECTED; }));
  EXPECT_NE(ulvo_get_last_error(client), ULVO_OK);
}

TEST(RistMain, LogsInToADtlsSenderWithTheSessionIdentifier) {
  const byte_vector content = clip();
  const rist_test_sender sender(
      {.content = content, .bitrate = bitrate, .dtls = sender_dtls{.srp = sender_login{.password = "secret"}}});
  const auto connect = [&](receiver& client, const char* password, bool check_certificate) {
    EXPECT_EQ(ulvo_configure_id(client, "test", password), ULVO_OK);
    return client.connect(sender.url() + "?latency=100", {.check_certificate = check_certificate, .use_dtls = true});
  };

  receiver stranger;
  EXPECT_NE(connect(stranger, "guess", false), ULVO_OK);
  receiver wary;
  EXPECT_NE(connect(wary, "secret", true), ULVO_OK);
  EXPECT_EQ(ulvo_get_last_error(wary), ULVO_ERROR_CERTIFICATE);

  receiver client;
  ASSERT_EQ(connect(client, "secret", false), ULVO_OK);
  EXPECT_TRUE(same_bytes(client.read(content.size()), content));
  const ulvo_connection_statistics connection = query_statistics(client).connection;
  EXPECT_EQ(connection.dtls, 1);
  EXPECT_EQ(connection.certificate_status, ULVO_CERTIFICATE_SELF_SIGNED);
}

void expect_push(receiver& client, rist_sender_settings settings) {
  settings.content = clip();
  settings.bitrate = bitrate;
  settings.push_port = free_ports();
  ASSERT_EQ(ulvo_configure_error_correction(client, latency_ms, ULVO_LATENCY_STATIC, 0, 0, 0, 0, 0, 0, 0, 1), ULVO_OK);
  ASSERT_EQ(ulvo_accept(client, settings.push_port, client.callbacks(), 0, ULVO_ACCEPT_RIST_MAIN), ULVO_OK);

  rist_test_sender sender(settings);
  ASSERT_TRUE(client.wait_for_status(ULVO_STATUS_CONNECTED));
  EXPECT_TRUE(same_bytes(client.read(settings.content.size()), settings.content));
  EXPECT_GT(sender.record().resends, 0U);
  EXPECT_EQ(sender.record().malformed, 0U);

  sender.leave();
  EXPECT_TRUE(client.wait_for_status(ULVO_STATUS_DISCONNECTED));
}

TEST(RistMainAccept, TakesAPushOverALossyLink) {
  receiver client;
  expect_push(client, {.framing = {.gre_sequence = true, .delete_nulls = true}, .to_receiver = {.loss = 0.05}});
}

TEST(RistMainAccept, TakesAPushThroughDtlsWithAndWithoutALogin) {
  const temporary_folder folder;
  const certificate::files files = certificate::self_signed({.rsa = true}).write(folder.path(), "server", "phrase");
  for (const char* user : {"", "studio"}) {
    SCOPED_TRACE(user);
    receiver client;
    ASSERT_EQ(ulvo_configure_rist_main_accept(client, 1, files.certificate_file.c_str(), files.key_file.c_str(),
                                              "phrase", user, "secret"),
              ULVO_OK);
    sender_dtls dtls;
    if (*user != '\0') dtls.srp = sender_login{user, "secret"};
    expect_push(client, {.to_receiver = {.loss = 0.05}, .dtls = dtls});
  }
}

// A device that reboots sends from the port it had, and begins a new DTLS handshake there.
TEST(RistMainAccept, GoesOnWithADtlsSenderThatStartsOverFromItsPort) {
  const temporary_folder folder;
  const certificate::files files = certificate::self_signed({.rsa = true}).write(folder.path(), "server", "phrase");
  receiver client;
  ASSERT_EQ(ulvo_configure_rist_main_accept(client, 1, files.certificate_file.c_str(), files.key_file.c_str(), "phrase",
                                            "", ""),
            ULVO_OK);
  constexpr std::uint32_t short_latency_ms = 300;
  ASSERT_EQ(ulvo_configure_error_correction(client, short_latency_ms, ULVO_LATENCY_STATIC, 0, 0, 0, 0, 0, 0, 0, 1),
            ULVO_OK);
  const std::uint16_t ports = free_ports();
  ASSERT_EQ(ulvo_accept(client, ports, client.callbacks(), 0, ULVO_ACCEPT_RIST_MAIN), ULVO_OK);
  const byte_vector content = clip();
  rist_sender_settings settings{.content = content,
                                .bitrate = bitrate,
                                .push_port = ports,
                                .local_port = static_cast<std::uint16_t>(ports + 2),
                                .dtls = sender_dtls{}};
  {
    const rist_test_sender first(settings);
    ASSERT_TRUE(client.wait_for_status(ULVO_STATUS_CONNECTED));
    EXPECT_TRUE(same_bytes(client.read(content.size()), content));
  }
  // It is gone without a farewell. The one that comes back is not kept waiting until the session it left behind is
  // given up, three seconds after its last packet.
  const rist_test_sender again(settings);
  EXPECT_TRUE(same_bytes(client.read(content.size(), {.max_silence = std::chrono::milliseconds(2500)}), content));
  EXPECT_THAT(client.statuses(), ::testing::ElementsAre(ULVO_STATUS_CONNECTING, ULVO_STATUS_CONNECTED));
}

}  // namespace
}  // namespace ulvo::testing
