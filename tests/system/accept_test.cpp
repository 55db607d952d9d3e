// Native pushes, and the life of a listener, through the C API.
#include <gmock/gmock.h>

#include "platform/asio.h"
#include "support/fixtures.h"
#include "support/ports.h"
#include "support/sender/test_sender.h"
#include "system/receiver.h"

namespace ulvo::testing {
namespace {

using ::testing::ElementsAre;

constexpr std::int32_t every_mode[] = {ULVO_ACCEPT_NATIVE, ULVO_ACCEPT_RIST_SIMPLE, ULVO_ACCEPT_RIST_MAIN};
constexpr const char* short_key = "000102030405060708090a0b0c0d0e0f";
constexpr const char* long_key = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
constexpr std::uint32_t reason_stopped = 13;

class Accept : public ::testing::Test {
 protected:
  ulvo_status accept(std::int32_t mode = ULVO_ACCEPT_NATIVE) {
    return ulvo_accept(client_, port_, client_.callbacks(), 0, mode);
  }

  sender_settings push() const {
    return {.streams = {{.name = "studio", .content = content_, .bitrate = 10'000'000}},
            .push = sender_push{.target = {.port = port_}, .password = "secret", .latency_ms = 1000}};
  }

  ::testing::AssertionResult receives_the_content() { return same_bytes(client_.read(content_.size()), content_); }

  static std::optional<std::uint32_t> answer_to(const test_sender& sender) {
    if (!sender.wait_for([](const sender_record& seen) { return !seen.push_replies.empty(); })) return std::nullopt;
    return sender.record().push_replies.front().status;
  }

  const byte_vector content_ = clip();
  const std::uint16_t port_ = free_ports();
  receiver client_;
};

TEST_F(Accept, APushArrivesOverALossyLinkAndIsDescribed) {
  ASSERT_EQ(accept(), ULVO_OK);
  EXPECT_THAT(client_.statuses(), ElementsAre(ULVO_STATUS_CONNECTING));
  EXPECT_EQ(read_stream(client_).last_status, ULVO_ERROR_NOT_CONNECTED);

  sender_settings settings = push();
  settings.path.to_receiver.loss = 0.05;
  const test_sender sender(settings);
  ASSERT_TRUE(client_.wait_for_status(ULVO_STATUS_CONNECTED));
  EXPECT_TRUE(receives_the_content());
  EXPECT_EQ(sender.record().push_replies.at(0).latency_ms, 1000U);

  ulvo_stream_info info{};
  ASSERT_EQ(ulvo_query_stream_info(client_, &info), ULVO_OK);
  EXPECT_STREQ(info.name, "studio");
  EXPECT_STREQ(info.label, "secret");
  EXPECT_STREQ(info.address, "127.0.0.1");
  EXPECT_STREQ(query_statistics(client_).connection.remote_address, "127.0.0.1");
  EXPECT_TRUE(wait_until([&] { return query_statistics(client_).correction.arq_recovered > 0; }));

  std::int32_t thread = 0;
  std::int32_t socket = 0;
  EXPECT_EQ(ulvo_get_descriptors(client_, nullptr, &thread, &socket), ULVO_OK);
  EXPECT_TRUE(thread != 0 && socket != 0);
  EXPECT_EQ(ulvo_stream_pause(client_), ULVO_ERROR_UNSUPPORTED_FEATURE);
}

TEST_F(Accept, EveryKindOfPushArrivesByteForByte) {
  ASSERT_EQ(
      ulvo_configure_error_correction(client_, 1000, ULVO_LATENCY_DYNAMIC, ULVO_FEC_OFF, 0, 0, 0, 0, 0, 0, ULVO_ARQ_ON),
      ULVO_OK);
  // The configured key is the wrong one for a push that agrees its own.
  ASSERT_EQ(ulvo_configure_decryption(client_, ULVO_CIPHER_CHACHA20, long_key), ULVO_OK);
  const std::pair<const char*, std::function<void(sender_settings&)>> kinds[] = {
      {"configured key",
       [](sender_settings& s) {
         s.media.encryption = {sender_cipher::chacha20, long_key};
       }},
      {"agreed key", [](sender_settings& s) { s.media.encryption = {sender_cipher::aes256}; }},
      {"compressed", [](sender_settings& s) { s.media.compress = true; }},
      {"bonded", [](sender_settings& s) {
         s.push->bonding = sender_bonding::duplicate;
         s.path.drop_payload = drop_once({5, 100});
       }}};

  for (const auto& [name, adjust] : kinds) {
    SCOPED_TRACE(name);
    ASSERT_EQ(accept(), ULVO_OK);
    sender_settings settings = push();
    adjust(settings);
    const test_sender sender(settings);
    ASSERT_TRUE(client_.wait_for_status(ULVO_STATUS_CONNECTED));
    EXPECT_TRUE(receives_the_content());
    EXPECT_EQ(ulvo_disconnect(client_), ULVO_OK);
  }
}

TEST_F(Accept, AnEncryptedPushWithoutItsKeyOrWithAnotherEndsTheListener) {
  for (const char* configured : {"", "0f0e0d0c0b0a09080706050403020100"}) {
    SCOPED_TRACE(configured);
    receiver client;
    if (*configured != '\0') {
      ASSERT_EQ(ulvo_configure_decryption(client, ULVO_CIPHER_AES128, configured), ULVO_OK);
    }
    ASSERT_EQ(ulvo_accept(client, port_, client.callbacks(), 0, ULVO_ACCEPT_NATIVE), ULVO_OK);
    sender_settings settings = push();
    settings.media.encryption = {sender_cipher::aes128, short_key};
    const test_sender sender(settings);
    ASSERT_TRUE(client.wait_for_status(ULVO_STATUS_DISCONNECTED));
    EXPECT_EQ(ulvo_get_last_error(client), ULVO_ERROR_DECRYPTION);
  }
}

TEST_F(Accept, AKeyOfTheWrongLengthIsReportedAsDisconnected) {
  ASSERT_EQ(ulvo_configure_decryption(client_, ULVO_CIPHER_AES256, short_key), ULVO_OK);
  ASSERT_EQ(accept(), ULVO_OK);
  const test_sender sender(push());
  ASSERT_TRUE(client_.wait_for_status(ULVO_STATUS_DISCONNECTED));
  EXPECT_THAT(client_.statuses(), ElementsAre(ULVO_STATUS_CONNECTING, ULVO_STATUS_DISCONNECTED));
}

TEST_F(Accept, OnlyTheSameSenderMayReplaceThePush) {
  ASSERT_EQ(accept(), ULVO_OK);
  sender_settings held = push();
  held.media.payload_limit = 0;
  std::optional<test_sender> first(std::in_place, held);
  ASSERT_TRUE(client_.wait_for_status(ULVO_STATUS_CONNECTED));

  for (std::string sender_push::*identity : {&sender_push::node_id, &sender_push::password}) {
    sender_settings stranger = push();
    *stranger.push.*identity = "other";
    EXPECT_NE(answer_to(test_sender(stranger)).value_or(sender_status::ok), sender_status::ok);
  }
  first->set_payload_limit(no_payload_limit);
  EXPECT_TRUE(receives_the_content());

  first.reset();
  const test_sender restarted(push());
  EXPECT_TRUE(receives_the_content());
  EXPECT_THAT(client_.statuses(), ElementsAre(ULVO_STATUS_CONNECTING, ULVO_STATUS_CONNECTED));
  EXPECT_EQ(client_.descriptions().size(), 2U);
}

TEST_F(Accept, ALoneLinkOfABondedPushIsRefused) {
  ASSERT_EQ(accept(), ULVO_OK);
  sender_settings link = push();
  link.push->message_id = 218;
  EXPECT_NE(answer_to(test_sender(link)).value_or(sender_status::ok), sender_status::ok);
  EXPECT_THAT(client_.statuses(), ElementsAre(ULVO_STATUS_CONNECTING));
}

TEST_F(Accept, ASenderThatLeavesFreesTheHandleForTheNextAccept) {
  for (int round = 0; round < 3; ++round) {
    // Already knocking when the port opens.
    test_sender sender(push());
    ASSERT_EQ(accept(), ULVO_OK);
    ASSERT_TRUE(client_.wait_for_status(ULVO_STATUS_CONNECTED));
    sender.disconnect(reason_stopped);
    ASSERT_TRUE(client_.wait_for_status(ULVO_STATUS_DISCONNECTED));
  }
  EXPECT_THAT(client_.statuses(), ElementsAre(1, 2, 0, 1, 2, 0, 1, 2, 0));
  EXPECT_EQ(ulvo_disconnect(client_), ULVO_ERROR_NOT_CONNECTED);
}

TEST_F(Accept, ForwardsThePushInsteadOfQueueingIt) {
  asio::io_context io;
  asio::ip::udp::socket target(io, {asio::ip::address_v4::loopback(), 0});
  ASSERT_EQ(ulvo_configure_ts_output_stream(client_, "127.0.0.1", target.local_endpoint().port()), ULVO_OK);
  ASSERT_EQ(accept(), ULVO_OK);
  sender_settings settings = push();
  settings.media.payload_limit = 20;
  const test_sender sender(settings);

  byte_vector datagram(1316);
  for (std::size_t index = 0; index < 20; ++index) {
    ASSERT_TRUE(wait_until([&] { return target.available() > 0; }));
    target.receive(asio::buffer(datagram));
    ASSERT_TRUE(same_bytes(datagram, std::span(content_).subspan(index * datagram.size(), datagram.size())));
  }
  EXPECT_EQ(ulvo_get_ready_buffer(client_, nullptr, nullptr, nullptr, nullptr, nullptr), ULVO_NOT_READY);
}

TEST_F(Accept, RefusesBadArguments) {
  for (const std::int32_t mode : {-1, 1, 4}) {
    EXPECT_EQ(ulvo_accept(nullptr, port_, nullptr, 0, mode), ULVO_ERROR_UNSUPPORTED_FEATURE);
  }
  EXPECT_EQ(ulvo_accept(nullptr, port_, nullptr, 0, ULVO_ACCEPT_NATIVE), ULVO_ERROR_NOT_INITIALIZED);
  EXPECT_EQ(ulvo_accept(client_, 0, nullptr, 0, ULVO_ACCEPT_NATIVE), ULVO_INVALID_PARAMETER);
}

TEST_F(Accept, EveryModeListensUntilItIsDisconnected) {
  for (const std::int32_t mode : every_mode) {
    ASSERT_EQ(accept(mode), ULVO_OK) << mode;
    // Not yet a stream to read, as after it: a reader tells the two apart by the status.
    EXPECT_EQ(read_stream(client_).last_status, ULVO_ERROR_NOT_CONNECTED);
    EXPECT_EQ(accept(mode), ULVO_ALREADY_CONNECTED);
    EXPECT_EQ(ulvo_disconnect(client_), ULVO_OK);
    EXPECT_EQ(ulvo_get_last_error(client_), ULVO_OK);
  }
  EXPECT_THAT(client_.statuses(), ElementsAre(1, 0, 1, 0, 1, 0));
}

TEST_F(Accept, AStartThatFailsReportsNothingAndLeavesNothing) {
  asio::io_context io;
  asio::ip::udp::socket squatter(io, {asio::ip::address_v4::loopback(), port_});
  ASSERT_EQ(ulvo_configure_local_nic(client_, "127.0.0.1", 0), ULVO_OK);
  for (const std::int32_t mode : every_mode) EXPECT_EQ(accept(mode), ULVO_ERROR_FAILED) << mode;
  squatter.close();

  ASSERT_EQ(ulvo_configure_ts_output_stream(client_, "not a host name", 5000), ULVO_OK);
  EXPECT_EQ(accept(ULVO_ACCEPT_RIST_SIMPLE), ULVO_ERROR_FAILED);
  EXPECT_THAT(client_.statuses(), ElementsAre());

  // A native listener looks the host up when a push comes.
  ASSERT_EQ(accept(), ULVO_OK);
  const test_sender sender(push());
  ASSERT_TRUE(client_.wait_for_status(ULVO_STATUS_DISCONNECTED));
  EXPECT_NE(ulvo_get_last_error(client_), ULVO_OK);
}

}  // namespace
}  // namespace ulvo::testing
