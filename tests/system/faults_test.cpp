// What goes wrong in the field, on each kind of connection: it has to end in a clear status or carry on.
#include <gmock/gmock.h>

#include <array>
#include <atomic>
#include <functional>
#include <thread>

#include "client/api/connecting.h"
#include "support/fixtures.h"
#include "support/loopback_socket.h"
#include "support/ports.h"
#include "support/sender/rist/rist_test_sender.h"
#include "support/sender/test_sender.h"
#include "support/shifted_clock.h"
#include "system/receiver.h"

namespace ulvo::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::AnyOf;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::uint64_t bitrate = 8'000'000;
constexpr std::size_t payload_size = 1316;

void set_latency(ulvo_handle* handle, std::uint32_t latency_ms) {
  EXPECT_EQ(ulvo_configure_error_correction(handle, latency_ms, ULVO_LATENCY_DYNAMIC, ULVO_FEC_OFF, 0, 0, 0, 0, 0, 0,
                                            ULVO_ARQ_ON),
            ULVO_OK);
}

// Whatever the answers are: these are the calls that take the locks of a connection.
void query_everything(ulvo_handle* handle) {
  all_statistics all;
  std::int32_t number = 0;
  std::uint8_t flag = 0;
  float fullness = 0;
  ulvo_query_statistics(handle, &all.connection, &all.network, &all.correction);
  ulvo_query_adaptive_info(handle, nullptr, nullptr, &number);
  ulvo_query_pdl(handle, &flag, &fullness, &number);
  ulvo_get_descriptors(handle, nullptr, &number, &number);
}

enum class road { native_pull, dtls_pull, native_push, rist_pull, rist_push };

std::string road_name(const ::testing::TestParamInfo<road>& parameter) {
  constexpr std::array names{"NativePull", "DtlsPull", "NativePush", "RistPull", "RistPush"};
  return names.at(static_cast<std::size_t>(parameter.param));
}

class EveryRoad : public ::testing::TestWithParam<road> {
 protected:
  // A RIST pull holds every packet for the whole latency.
  void prepare(receiver& client, std::uint32_t latency_ms = 2000) const {
    set_latency(client, latency_ms);
    EXPECT_EQ(ulvo_configure_local_nic(client, "127.0.0.1", port_), ULVO_OK);
  }

  // Starts a new sender, from which `client` receives the content on `port_`.
  [[nodiscard]] bool connect(receiver& client) {
    kill_sender();
    return start_sender(client) == ULVO_OK && client.wait_for_status(ULVO_STATUS_CONNECTED);
  }

  void kill_sender() {
    native_.reset();
    rist_.reset();
  }

  void send_from_sender(const byte_vector& datagram) {
    native_ ? native_->send_datagram(datagram) : rist_->inject(datagram);
  }

  // Junk from the sender's own address that carries the stream's SSRC is the stream's, as far as a receiver can tell,
  // for native packets bear no integrity check: one in 65536 random datagrams would.
  void send_junk_from_sender(byte_vector junk) {
    constexpr std::size_t ssrc_at = 8;
    if (native_ && junk.size() >= ssrc_at + 2) {
      const std::uint32_t ssrc = native_->media_ssrc();
      if (junk[ssrc_at] == static_cast<std::uint8_t>(ssrc) &&
          junk[ssrc_at + 1] == static_cast<std::uint8_t>(ssrc >> 8)) {
        junk[ssrc_at] ^= 1U;
      }
    }
    send_from_sender(junk);
  }

  void make_sender_leave() {
    constexpr std::uint32_t reason_network = 4;
    native_ ? native_->disconnect(reason_network) : rist_->leave();
  }

  const byte_vector content_ = clip();
  const std::uint16_t port_ = free_ports();
  std::function<void()> before_push_;  // Runs once the port listens, before the sender starts.

 private:
  ulvo_status start_sender(receiver& client) {
    sender_settings native{.streams = {{.content = content_, .bitrate = bitrate}}};
    rist_sender_settings rist{.content = content_, .bitrate = bitrate};
    ulvo_status accepted = ULVO_OK;
    switch (GetParam()) {
      case road::native_pull: return client.connect(native_.emplace(native).url());
      case road::dtls_pull:
        native.dtls.emplace();
        return client.connect(native_.emplace(native).url(), {.use_dtls = true});
      case road::rist_pull: return client.connect(rist_.emplace(rist).url());
      case road::native_push:
        accepted = ulvo_accept(client, port_, client.callbacks(), 0, ULVO_ACCEPT_NATIVE);
        native.push = {.target = {.port = port_}, .latency_ms = 2000};
        native_.emplace(native);
        break;
      case road::rist_push:
        accepted = ulvo_accept(client, port_, client.callbacks(), 0, ULVO_ACCEPT_RIST_MAIN);
        if (before_push_) before_push_();
        rist.push_port = port_;
        rist_.emplace(rist);
        break;
    }
    return accepted;
  }

  std::optional<test_sender> native_;
  std::optional<rist_test_sender> rist_;
};

INSTANTIATE_TEST_SUITE_P(Faults, EveryRoad,
                         ::testing::Values(road::native_pull, road::dtls_pull, road::native_push, road::rist_pull,
                                           road::rist_push),
                         road_name);

// The RIST tunnel waits out its 30 seconds of silence on a timer that no test clock moves.
class NativeRoad : public EveryRoad {};

INSTANTIATE_TEST_SUITE_P(Faults, NativeRoad, ::testing::Values(road::native_pull, road::dtls_pull, road::native_push),
                         road_name);

class RistRoad : public EveryRoad {};

INSTANTIATE_TEST_SUITE_P(Faults, RistRoad, ::testing::Values(road::rist_pull, road::rist_push), road_name);

// A farewell of the tunnel as anyone can send it. Only the sender may end the stream, from its own address and port.
TEST_P(RistRoad, AFarewellFromAnotherPortEndsNothing) {
  const byte_vector farewell = from_hex("0000 88B5 000000000000 0080 00000000");
  loopback_socket stranger;
  const auto send_farewell = [&] {
    stranger.socket.send_to(asio::buffer(farewell), {asio::ip::address_v4::loopback(), port_});
  };
  before_push_ = [&] {
    send_farewell();  // To a listener that waits.
    std::this_thread::sleep_for(50ms);
  };
  receiver client;
  prepare(client);
  ASSERT_TRUE(connect(client));

  byte_vector received = client.read(payload_size);
  send_farewell();
  const byte_vector rest = client.read(content_.size() - received.size());
  received.insert(received.end(), rest.begin(), rest.end());
  EXPECT_TRUE(same_bytes(received, content_));
  EXPECT_THAT(client.statuses(), ElementsAre(ULVO_STATUS_CONNECTING, ULVO_STATUS_CONNECTED));

  make_sender_leave();
  EXPECT_TRUE(wait_until([&] { return client.statuses().back() != ULVO_STATUS_CONNECTED; }));
  EXPECT_NE(ulvo_get_last_error(client), ULVO_OK);
}

TEST_P(NativeRoad, AKilledSenderIsNoticedAndItsSuccessorPlays) {
  shifted_clock clock;
  receiver client;
  prepare(client);
  ASSERT_TRUE(connect(client));
  ASSERT_EQ(client.read(payload_size).size(), payload_size);

  kill_sender();
  ASSERT_TRUE(wait_until([&] {
    clock.leap(100ms);
    return client.statuses().back() != ULVO_STATUS_CONNECTED;
  }));
  EXPECT_THAT(ulvo_get_last_error(client), AnyOf(ULVO_ERROR_TIMEOUT, ULVO_ERROR_NETWORK));
  EXPECT_EQ(read_stream(client).last_status, ULVO_ERROR_NOT_CONNECTED);

  ASSERT_TRUE(connect(client));
  EXPECT_TRUE(same_bytes(client.read(content_.size()), content_));
  EXPECT_EQ(ulvo_get_last_error(client), ULVO_OK);
}

TEST_P(EveryRoad, JunkOfAnySizeLeavesTheStreamWhole) {
  constexpr std::array<std::size_t, 10> sizes{0, 1, 11, 12, 13, 200, 1329, 1453, 1501, 9000};
  receiver client;
  prepare(client);
  ASSERT_TRUE(connect(client));

  loopback_socket stranger;
  byte_vector received;
  for (std::uint32_t round = 0; received.size() < content_.size(); ++round) {
    for (const std::size_t size : sizes) {
      byte_vector junk = seeded_bytes(size, round + 1);
      // The first two bytes tell the kinds of packet apart; all values of each get their turn.
      if (size > 1) junk[size % 2] = static_cast<std::uint8_t>(round);
      stranger.socket.send_to(asio::buffer(junk), {asio::ip::address_v4::loopback(), port_});
      if (size > 0) send_junk_from_sender(junk);
    }
    const byte_vector more = client.read(std::min(payload_size, content_.size() - received.size()));
    ASSERT_FALSE(more.empty()) << "round " << round << ", last error " << ulvo_get_last_error(client);
    received.insert(received.end(), more.begin(), more.end());
  }
  EXPECT_TRUE(same_bytes(received, content_));
  EXPECT_THAT(client.statuses(), ElementsAre(ULVO_STATUS_CONNECTING, ULVO_STATUS_CONNECTED));
}

TEST_P(EveryRoad, AHandleMayBeDeletedAtAnyMomentOfItsFailure) {
  for (const std::chrono::microseconds delay : {0us, 200us, 500us, 1000us, 2000us, 20'000us}) {
    receiver client;
    prepare(client, 100);
    ASSERT_TRUE(connect(client));
    ASSERT_EQ(client.read(100).size(), 100U);
    make_sender_leave();
    std::this_thread::sleep_for(delay);
  }
}

TEST_P(EveryRoad, ACallbackAndAnotherThreadMayQueryAtOnce) {
  receiver client;
  client.on_status = [](ulvo_handle* handle, std::int32_t /*status*/) {
    // Long enough for the other thread to be inside a query of its own.
    std::this_thread::sleep_for(10ms);
    query_everything(handle);
  };
  prepare(client, 100);
  const std::jthread other([&](const std::stop_token& stop) {
    for (; !stop.stop_requested(); std::this_thread::sleep_for(200us)) query_everything(client);
  });
  ASSERT_TRUE(connect(client));
  EXPECT_EQ(client.read(payload_size).size(), payload_size);
  make_sender_leave();
  EXPECT_TRUE(wait_until([&] { return client.statuses().back() != ULVO_STATUS_CONNECTED; }));
  ulvo_disconnect(client);
}

TEST(Faults, AHandleMayBeDeletedWhileItConnects) {
  test_sender silent({.streams = {{.content = clip()}}});
  silent.set_silent(true);
  const test_sender willing({.streams = {{.content = clip()}}, .dtls = sender_dtls{}});
  const char* const name = "stream";
  const std::uint64_t any_bitrate = 0;

  for (const connect_request& request :
       {connect_request{.host = "127.0.0.1", .port = silent.port()},
        connect_request{.host = "127.0.0.1", .port = silent.port(), .use_dtls = true, .use_rist = true},
        connect_request{.host = "127.0.0.1", .port = willing.port(), .no_certificate_check = true, .use_dtls = true}}) {
    for (const std::chrono::milliseconds delay : {0ms, 1ms, 2ms, 4ms, 8ms, 30ms}) {
      callback_log log;
      ulvo_handle* handle = nullptr;
      ASSERT_EQ(ulvo_init_connection_handle(&handle), ULVO_OK);
      EXPECT_EQ(ulvo_configure_channel(handle, &name, &any_bitrate, 1, 0), ULVO_OK);
      EXPECT_EQ(ulvo_connect_no_wait(*handle, request, log.callbacks()), ULVO_OK);
      std::this_thread::sleep_for(delay);
      EXPECT_EQ(ulvo_delete_connection_handle(handle), ULVO_OK);
      EXPECT_EQ(log.statuses().back(), ULVO_STATUS_DISCONNECTED);
    }
  }
}

TEST(Faults, AHandleMayBeDeletedWhileItListensIsPausedOrSeeks) {
  for (const std::int32_t mode : {ULVO_ACCEPT_NATIVE, ULVO_ACCEPT_RIST_SIMPLE, ULVO_ACCEPT_RIST_MAIN}) {
    receiver listening;
    EXPECT_EQ(ulvo_accept(listening, free_ports(), listening.callbacks(), 0, mode), ULVO_OK);
  }

  const test_sender sender({.streams = {{.content = clip(), .on_demand = true, .transfer_bitrate = bitrate}}});
  for (const std::int32_t cache_size : {0, 1 << 16}) {
    receiver paused;
    receiver seeking;
    for (receiver* client : {&paused, &seeking}) {
      ASSERT_EQ(ulvo_configure_pdl(*client, cache_size, nullptr, nullptr), ULVO_OK);
      ASSERT_EQ(client->connect(sender.url()), ULVO_OK);
      ASSERT_TRUE(wait_until(
          [&] { return ulvo_get_ready_buffer(*client, nullptr, nullptr, nullptr, nullptr, nullptr) == ULVO_OK; }));
    }
    EXPECT_EQ(ulvo_stream_pause(paused), ULVO_OK);
    EXPECT_EQ(ulvo_stream_bytes_seek(seeking, 400'000), ULVO_OK);
  }
}

// Deleting a handle there would have its thread wait for itself, and a group would use a member that had gone; a
// disconnect there could not end the connection, which would go on without callbacks.
TEST(Faults, AHandleRefusesToBeDeletedFromItsOwnCallbackOrAsAMemberOfAGroup) {
  constexpr ulvo_status not_called = ULVO_ERROR_FAILED;
  constexpr std::int32_t group_latency_ms = 200;
  const test_sender sender({.streams = {{.content = clip()}}});
  std::atomic<ulvo_status> from_callback = not_called;
  std::atomic<ulvo_status> disconnect_from_callback = not_called;
  const auto delete_on_connect = [&](ulvo_handle* deleted) {
    return [&from_callback, deleted](ulvo_handle* /*reporting*/, std::int32_t status) {
      if (status == ULVO_STATUS_CONNECTED) from_callback = ulvo_delete_connection_handle(deleted);
    };
  };

  receiver client;
  client.on_status = [&](ulvo_handle* reporting, std::int32_t status) {
    if (status != ULVO_STATUS_CONNECTED) return;
    disconnect_from_callback = ulvo_disconnect(reporting);
    delete_on_connect(client)(reporting, status);
  };
  ASSERT_EQ(client.connect(sender.url()), ULVO_OK);
  ASSERT_TRUE(wait_until([&] { return from_callback != not_called; }));
  EXPECT_EQ(disconnect_from_callback, ULVO_INVALID_PARAMETER);
  EXPECT_EQ(from_callback, ULVO_INVALID_PARAMETER);
  EXPECT_EQ(client.read(payload_size).size(), payload_size);
  EXPECT_EQ(ulvo_disconnect(client), ULVO_OK);

  ulvo_group_handle* group = nullptr;
  ulvo_handle** members = nullptr;
  ASSERT_EQ(ulvo_init_failover_group(&group, 2, &members, group_latency_ms, nullptr, bitrate, ULVO_FAILOVER_SWITCH),
            ULVO_OK);
  EXPECT_EQ(ulvo_delete_connection_handle(members[0]), ULVO_INVALID_PARAMETER);
  EXPECT_EQ(ulvo_delete_failover_group(members[1]), ULVO_INVALID_PARAMETER);
  callback_log member_log;
  member_log.on_status = delete_on_connect(group);
  from_callback = not_called;
  ulvo_configure_id(members[0], "test", "");
  ASSERT_EQ(connect_url(members[0], sender.url(), member_log.callbacks()), ULVO_OK);
  ASSERT_TRUE(wait_until([&] { return from_callback != not_called; }));
  EXPECT_EQ(from_callback, ULVO_INVALID_PARAMETER);
  EXPECT_EQ(ulvo_delete_failover_group(group), ULVO_OK);
}

TEST(Faults, ALiveStreamGoesOnWithoutItsReaderWhoIsToldOfTheGap) {
  constexpr std::size_t small_payload = 188;
  constexpr std::size_t payloads = 4000;
  constexpr std::size_t kept_payloads = 1024 + (payloads - 2048 - 1) % 1024;
  const byte_vector content = seeded_bytes(payloads * small_payload);
  test_sender sender({.streams = {{.content = content, .bitrate = bitrate / 2, .payload_size = small_payload}},
                      .media = {.payload_limit = 1}});
  receiver client;
  set_latency(client, 2000);
  ASSERT_EQ(client.connect(sender.url()), ULVO_OK);
  ASSERT_EQ(client.read(100).size(), 100U);

  sender.set_payload_limit(no_payload_limit);
  ASSERT_TRUE(sender.wait_for([](const sender_record& seen) {
    return seen.last_keep_alive && seen.last_keep_alive->last_good_sequence == payloads - 1;
  }));

  const std::size_t rest_of_first = small_payload - 100;
  const received_stream stream = read_stream(client, rest_of_first + kept_payloads * small_payload);
  ASSERT_THAT(stream.discontinuities, ElementsAre(rest_of_first));
  EXPECT_TRUE(same_bytes(byte_view(stream.bytes).first(rest_of_first), byte_view(content).subspan(100, rest_of_first)));
  EXPECT_TRUE(same_bytes(byte_view(stream.bytes).subspan(rest_of_first),
                         byte_view(content).last(kept_payloads * small_payload)));
}

TEST(Faults, OnDemandContentWaitsForAReaderThatStopsForLongerThanTheLatency) {
  const byte_vector content = seeded_bytes(300 * payload_size);
  test_sender sender({.streams = {{.content = content, .on_demand = true, .transfer_bitrate = bitrate}}});
  receiver client;
  set_latency(client, 200);
  ASSERT_EQ(ulvo_configure_pdl(client, 1 << 16, nullptr, nullptr), ULVO_OK);
  ASSERT_EQ(client.connect(sender.url()), ULVO_OK);
  std::this_thread::sleep_for(1500ms);

  const received_stream stream = read_stream(client);
  EXPECT_TRUE(stream.ended);
  EXPECT_THAT(stream.discontinuities, IsEmpty());
  EXPECT_TRUE(same_bytes(stream.bytes, content));
}

TEST(Faults, ConfiguringTheCacheFileAgainLeavesWhatItHolds) {
  const byte_vector content = seeded_bytes(100 * payload_size);
  test_sender sender({.streams = {{.content = content, .on_demand = true}}, .media = {.payload_limit = 50}});
  const temporary_folder folder;
  const std::filesystem::path file = folder / "cache";
  receiver client;
  ASSERT_EQ(ulvo_configure_pdl(client, 1 << 20, file.string().c_str(), nullptr), ULVO_OK);
  ASSERT_EQ(client.connect(sender.url()), ULVO_OK);
  ASSERT_TRUE(wait_until([&] { return std::filesystem::file_size(file) > 10 * payload_size; }));

  ASSERT_EQ(ulvo_configure_pdl(client, 1 << 21, (folder / "." / "cache").string().c_str(), nullptr), ULVO_OK);
  sender.set_payload_limit(no_payload_limit);
  ASSERT_TRUE(wait_until([&] { return std::filesystem::file_size(file) >= content.size(); }));
  EXPECT_TRUE(same_bytes(client.read(), content));
}

}  // namespace
}  // namespace ulvo::testing
