// What the C API answers before there is any connection.
#include <gmock/gmock.h>

#include "support/fixtures.h"
#include "system/receiver.h"

namespace ulvo::testing {
namespace {

using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::Not;

// The calls that need a connection, with valid arguments.
std::vector<ulvo_status> calls_on_a_connection(ulvo_handle* handle) {
  char byte = 0;
  std::uint8_t flag = 0;
  std::int32_t number = 0;
  float fraction = 0;
  ulvo_stream_info info;
  all_statistics all;
  return {ulvo_read(handle, &byte, 1, nullptr, nullptr, nullptr, 0, nullptr),
          ulvo_get_ready_buffer(handle, nullptr, nullptr, nullptr, nullptr, nullptr),
          ulvo_stream_pause(handle),
          ulvo_stream_resume(handle),
          ulvo_stream_seek(handle, 1000),
          ulvo_stream_bytes_seek(handle, -1),
          ulvo_query_stream_info(handle, &info),
          ulvo_query_adaptive_info(handle, nullptr, nullptr, nullptr),
          ulvo_query_latency(handle, &number, &number),
          ulvo_query_pdl(handle, &flag, &fraction, &number),
          ulvo_query_statistics(handle, &all.connection, &all.network, &all.correction),
          ulvo_disconnect(handle)};
}

TEST(Api, ANullHandleIsNotInitialized) {
  EXPECT_THAT(calls_on_a_connection(nullptr), Each(ULVO_ERROR_NOT_INITIALIZED));
  EXPECT_THAT(
      (std::vector{ulvo_delete_connection_handle(nullptr), ulvo_delete_failover_group(nullptr),
                   ulvo_get_last_error(nullptr), ulvo_configure_id(nullptr, "a", "b"),
                   ulvo_configure_error_correction(nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
                   ulvo_configure_decryption(nullptr, 0, ""), ulvo_configure_pdl(nullptr, 0, nullptr, nullptr),
                   ulvo_configure_adaptive(nullptr, 0, 0, 0), ulvo_configure_channel(nullptr, nullptr, nullptr, 0, 0),
                   ulvo_configure_ts_output_stream(nullptr, "a", 1), ulvo_configure_local_nic(nullptr, "", 0),
                   ulvo_configure_custom_io(nullptr, nullptr, nullptr, nullptr, nullptr),
                   ulvo_configure_rist_main_accept(nullptr, 0, "", "", "", "", ""), connect_url(nullptr, "a/b"),
                   ulvo_download_url(nullptr, "a/b", 0, 0, nullptr, 0), ulvo_manual_migrate(nullptr, 0, 0),
                   ulvo_adaptive_bitrate_switch(nullptr, 0), ulvo_get_descriptors(nullptr, nullptr, nullptr, nullptr)}),
      Each(ULVO_ERROR_NOT_INITIALIZED));
}

TEST(Api, AFreshHandleIsNotConnected) {
  const receiver client;
  std::int32_t number = 0;
  EXPECT_THAT(calls_on_a_connection(client), Each(ULVO_ERROR_NOT_CONNECTED));
  EXPECT_THAT((std::vector{ulvo_manual_migrate(client, 0, 0), ulvo_adaptive_bitrate_switch(client, 0),
                           ulvo_get_descriptors(client, nullptr, &number, nullptr)}),
              Each(ULVO_ERROR_FAILED));
  EXPECT_EQ(ulvo_get_last_error(client), ULVO_OK);
}

TEST(Api, RefusesBadArguments) {
  const receiver client;
  const temporary_folder folder;
  const char* const no_name = nullptr;
  const std::uint64_t bitrate = 0;
  std::int32_t number = 0;
  const auto no_datagram = [](ulvo_handle*, void*, std::int32_t, sockaddr*, void*) { return 0; };
  const auto configure_latency = [&](std::uint32_t latency_ms, std::int32_t mode) {
    return ulvo_configure_error_correction(client, latency_ms, mode, 0, 0, 0, 0, 0, 0, 0, ULVO_ARQ_ON);
  };

  EXPECT_EQ(configure_latency(120'000, ULVO_LATENCY_DYNAMIC), ULVO_OK);
  EXPECT_THAT((std::vector{ulvo_init_connection_handle(nullptr),
                           configure_latency(120'001, 0),
                           configure_latency(-1, 0),
                           configure_latency(2000, 3),
                           ulvo_configure_decryption(client, 4, "00"),
                           ulvo_configure_pdl(client, 4, "file", &number),
                           ulvo_configure_pdl(client, -1, nullptr, &number),
                           ulvo_configure_pdl(client, 4, (folder / "no/such/folder").string().c_str(), nullptr),
                           ulvo_configure_custom_io(client, no_datagram, nullptr, nullptr, nullptr),
                           ulvo_configure_channel(client, nullptr, &bitrate, 1, 0),
                           ulvo_configure_channel(client, &no_name, &bitrate, 1, 0),
                           ulvo_configure_ts_output_stream(client, nullptr, 1),
                           ulvo_configure_local_nic(client, "", 70'000),
                           ulvo_connect_url(client, nullptr, 1, nullptr, 0, 0, 0, nullptr),
                           ulvo_download_url(client, nullptr, 0, 0, nullptr, 0),
                           ulvo_read(client, nullptr, 1, nullptr, nullptr, nullptr, 0, nullptr),
                           ulvo_query_latency(nullptr, nullptr, &number),
                           ulvo_query_pdl(nullptr, nullptr, nullptr, nullptr),
                           ulvo_query_statistics(nullptr, nullptr, nullptr, nullptr),
                           ulvo_get_descriptors(client, nullptr, nullptr, nullptr)}),
              Each(ULVO_INVALID_PARAMETER));
}

TEST(Api, EachFaultOfAnAddressHasItsStatus) {
  const std::pair<std::string, ulvo_status> addresses[] = {
      {"", ULVO_ERROR_BAD_URL},
      {"ulvo://", ULVO_ERROR_BAD_URL},
      {"ulvo://127.0.0.1", ULVO_ERROR_BAD_URL},
      {"127.0.0.1:70000/s", ULVO_ERROR_BAD_URL},
      {"127.0.0.1:0/s", ULVO_ERROR_BAD_URL},
      {"ulvo://127.0.0.1:0/s", ULVO_ERROR_BAD_URL},
      {"rist://127.0.0.1", ULVO_ERROR_BAD_URL},
      {"http://127.0.0.1", ULVO_ERROR_BAD_URL},
      {"http://127.0.0.1:0/x", ULVO_ERROR_BAD_URL},
      {"https://127.0.0.1:0/x", ULVO_ERROR_BAD_URL},
      {"tcp://127.0.0.1:0/", ULVO_ERROR_BAD_URL},
      {"tcp://127.0.0.1:00/", ULVO_ERROR_BAD_URL},
      {"http://127.0.0.1/a\r\nCookie: b", ULVO_ERROR_BAD_URL},
      {"ulvo:///s", ULVO_INVALID_PARAMETER},
      {std::string(101, 'i') + "@127.0.0.1/s", ULVO_INVALID_PARAMETER},
      {"127.0.0.1/a/..%2Fb", ULVO_ERROR_FAILED},
      {"127.0.0.1/a?kbps=1&alt=..\\b,2", ULVO_ERROR_FAILED},
      {"127.0.0.1/a/%2E%2E", ULVO_ERROR_FAILED},
      {"127.0.0.1//etc/passwd", ULVO_ERROR_FAILED},
      {"127.0.0.1/a..%2Fb", ULVO_ERROR_FAILED},
  };
  receiver client;
  for (const auto& [url, status] : addresses) EXPECT_EQ(client.connect(url), status) << url;
  EXPECT_TRUE(client.statuses().empty());

  ulvo_handle* nameless = nullptr;
  ASSERT_EQ(ulvo_init_connection_handle(&nameless), ULVO_OK);
  EXPECT_EQ(connect_url(nameless, "127.0.0.1/s"), ULVO_ERROR_NOT_INITIALIZED);
  EXPECT_EQ(ulvo_delete_connection_handle(nameless), ULVO_OK);
}

TEST(Api, RefusesAStreamNameThatLeavesTheServersFolder) {
  const receiver client;
  const std::uint64_t bitrate = 0;
  for (const char* name : {"..", "a/..", "a\\..", "../x", "a../b", ".../..a", "x..\\y", "a//../b", "/etc/passwd",
                           "\\\\srv\\s", "a\\..\\b"}) {
    EXPECT_EQ(ulvo_configure_channel(client, &name, &bitrate, 1, 0), ULVO_ERROR_FAILED) << name;
  }
  // Only the server gives a name a meaning, so one shaped like a drive is a name like any other.
  for (const char* name : {"a/b", "a/b/", "a..b/...", "..a", "...", "cam:1", "a:b", "C:x", "1:x", "C:\\Windows"}) {
    EXPECT_EQ(ulvo_configure_channel(client, &name, &bitrate, 1, 0), ULVO_OK) << name;
  }
}

TEST(Api, LogsAnAddressWithoutItsSecretsUntilSwitchedOff) {
  std::string log;
  const auto collect = [](void* text, std::int32_t, const char* line) { *static_cast<std::string*>(text) += line; };
  ASSERT_EQ(ulvo_client_configure_logging(ULVO_LOG_LEVEL_DEBUG, collect, &log), ULVO_OK);
  EXPECT_EQ(receiver().connect("ulvo://me:hunter2@127.0.0.1/../s?dec_key=c0ffee&latency=5"), ULVO_ERROR_FAILED);
  ulvo_handle* nameless = nullptr;
  ASSERT_EQ(ulvo_init_connection_handle(&nameless), ULVO_OK);
  for (const char* url : {"127.0.0.1/first", "ulvo://127.0.0.1:3000/second"})
    EXPECT_EQ(connect_url(nameless, url), ULVO_ERROR_NOT_INITIALIZED);
  EXPECT_EQ(ulvo_delete_connection_handle(nameless), ULVO_OK);
  ASSERT_EQ(ulvo_client_configure_logging(ULVO_LOG_LEVEL_OFF, nullptr, nullptr), ULVO_OK);
  EXPECT_THAT(log, HasSubstr("ulvo_connect_url ulvo://me:***@127.0.0.1/../s?dec_key=***&latency=5"));
  EXPECT_THAT(log, HasSubstr("ulvo_connect_url 127.0.0.1 port 2077 chan first"));
  EXPECT_THAT(log, HasSubstr("ulvo_connect_url 127.0.0.1 port 3000 chan second"));
  EXPECT_THAT(log, Not(HasSubstr("hunter2")));
  EXPECT_THAT(log, Not(HasSubstr("c0ffee")));

  log.clear();
  receiver().connect("");
  EXPECT_EQ(log, "");
}

}  // namespace
}  // namespace ulvo::testing
