// Streams of the native protocol, through the C API alone.
#include <gmock/gmock.h>

#include <array>
#include <atomic>
#include <cmath>
#include <thread>

#include "support/fixtures.h"
#include "support/sender/test_sender.h"
#include "system/receiver.h"

namespace ulvo::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

constexpr std::uint64_t fast = 8'000'000;
// Seven packets of 188 bytes. Tests turn a payload's number into a byte offset with it: payload 10
// begins at byte 13,160.
constexpr std::size_t payload_size = 1316;

// A view, not a copy: the vector has to outlive it, and the offset may not exceed its size.
byte_view tail(const byte_vector& bytes, std::size_t offset) { return byte_view(bytes).subspan(offset); }

// What a download gives: the whole file, or a failure after no more than `at_most` of its first bytes.
void expect_whole(const received_stream& stream, byte_view content) {
  EXPECT_TRUE(stream.ended);
  EXPECT_TRUE(same_bytes(stream.bytes, content));
  EXPECT_EQ(stream.last_status, ULVO_OK);
}
// The bytes that did arrive must be the beginning of the content, so a failure cannot hide a gap
// or a shift. Taking the smaller of both sizes keeps first() within the content if too much came
// out.
void expect_failure_after(ulvo_handle* handle, const received_stream& stream, byte_view content, std::size_t at_most) {
  EXPECT_FALSE(stream.ended);
  EXPECT_LE(stream.bytes.size(), at_most);
  EXPECT_TRUE(same_bytes(stream.bytes, content.first(std::min(stream.bytes.size(), content.size()))));
  EXPECT_EQ(ulvo_get_last_error(handle), ULVO_ERROR_FAILED);
}

// A live stream's first datagrams: whole packets of transport stream, which is what a receiver judges a key by.
byte_vector clip_start(std::size_t size) {
  byte_vector start = clip();
  start.resize(size);
  return start;
}

// Reading every byte intact is not enough here: the statistics also have to show that packets were
// dropped and that repeats filled the gaps, or the 5 % loss was never put to the test.
TEST(NativeStream, ArrivesWholeOverABadLinkAndEndsCleanly) {
  const byte_vector content = clip();
  test_sender sender({.streams = {{.content = content, .bitrate = fast}}, .path = both_ways({.loss = 0.05})});
  receiver client;
  ASSERT_EQ(client.connect(sender.url("news")), ULVO_OK);
  EXPECT_THAT(client.statuses(), ElementsAre(ULVO_STATUS_CONNECTING, ULVO_STATUS_CONNECTED));

  ulvo_stream_info info;
  ASSERT_EQ(ulvo_query_stream_info(client, &info), ULVO_OK);
  EXPECT_EQ(std::string(info.name, info.name_length), "news");
  EXPECT_STREQ(info.address, "127.0.0.1");
  EXPECT_FALSE(info.vod);
  EXPECT_EQ(client.descriptions().at(0).name, "news");

  EXPECT_TRUE(same_bytes(client.read(content.size(), {.block_size = 1000}), content));
  EXPECT_TRUE(wait_until([&] { return query_statistics(client).correction.arq_recovered > 0; }));
  const all_statistics statistics = query_statistics(client);
  EXPECT_EQ(statistics.connection.connection_status, ULVO_STATUS_CONNECTED);
  EXPECT_EQ(statistics.connection.reconnections, 0);
  EXPECT_STREQ(statistics.connection.remote_address, "127.0.0.1");
  EXPECT_GT(statistics.network.dropped, 0u);
  EXPECT_EQ(statistics.correction.not_recovered, 0u);

  // Ends the loss, so that the disconnect the sender is waited to see is not itself subject to it.
  sender.set_path({});
  EXPECT_EQ(ulvo_disconnect(client), ULVO_OK);
  EXPECT_THAT(client.statuses(), ElementsAre(1, 2, 3, 0));
  EXPECT_TRUE(sender.wait_for([](const sender_record& seen) { return !seen.disconnect_reasons.empty(); }));
  EXPECT_EQ(read_stream(client).last_status, ULVO_ERROR_NOT_CONNECTED);
  EXPECT_STREQ(info.name, "news") << "the texts outlive the connection";
}

// Three sources meet here: calls that configure the handle, options in an address that connects,
// and options in addresses that are refused. The sender's record of the latest pull shows which
// value won.
TEST(NativeStream, TheAddressOverridesTheConfigurationForGood) {
  // 48 hex digits make the 24 bytes of an AES-192 key.
  const std::string key(48, 'c');
  const byte_vector content = clip_start(20 * payload_size);
  test_sender sender({.streams = {{.content = content}},
                      .media = {.encryption = {.cipher = sender_cipher::aes192, .key = key}},
                      .pulls = {.password = "p@ss"}});
  const std::string place = "127.0.0.1:" + std::to_string(sender.port());
  receiver client;
  ASSERT_EQ(ulvo_configure_id(client, "stored", "p@ss"), ULVO_OK);
  ASSERT_EQ(ulvo_configure_error_correction(client, 3000, ULVO_LATENCY_STATIC, ULVO_FEC_FIXED, 10, 50, 0, 0, 0, 0, 1),
            ULVO_OK);

  // The address names the user "me" but no password, so the stored one has to satisfy the sender.
  // It overrides latency, mode and overhead; the FEC block of 50 ms is not in it and stays as
  // configured.
  ASSERT_EQ(client.connect("me@" + place + "/a%20b?latency=700&latency_mode=dynamic&fec_overhead=25&dec_key=" + key),
            ULVO_OK);
  EXPECT_TRUE(same_bytes(client.read(content.size()), content));
  EXPECT_EQ(ulvo_configure_error_correction(client, 99, 0, 0, 0, 0, 0, 0, 0, 0, 1), ULVO_INVALID_PARAMETER);
  const seen_pull first = sender.record().pulls.back();
  EXPECT_EQ(first.stream, "a b");
  EXPECT_EQ(first.ui_id, "me");
  EXPECT_EQ(first.latency_ms, 700u);
  EXPECT_EQ(first.latency_mode, 0u);
  EXPECT_EQ(first.fec.overhead_percent, 25u);
  EXPECT_EQ(first.fec.block_ms, 50u);

  // Refused addresses count as well: one without a stream, and a RIST one without a port.
  ASSERT_EQ(ulvo_configure_decryption(client, ULVO_CIPHER_AES192, std::string(48, 'd').c_str()), ULVO_OK);
  // The handle holds another key at this point, which would not decrypt the stream. This address
  // is refused, yet it puts the right key back.
  EXPECT_EQ(client.connect(place + "?latency=400&dec_key=" + key), ULVO_ERROR_BAD_URL);
  EXPECT_EQ(client.connect("rist://127.0.0.1?latency_mode=static&latency=500"), ULVO_ERROR_BAD_URL);
  // Neither option here is usable, so the values left by the refused addresses stay: the key from
  // the first, 500 ms and static mode from the second.
  ASSERT_EQ(client.connect(place + "/s?latency=200000&dec_key=tooshort"), ULVO_OK);
  EXPECT_TRUE(same_bytes(client.read(content.size()), content));
  // Unlike the options, the user of an earlier address does not stay: with none named, the
  // configured id is sent.
  EXPECT_EQ(sender.record().pulls.back().ui_id, "stored");
  EXPECT_EQ(sender.record().pulls.back().latency_ms, 500u);
  EXPECT_EQ(sender.record().pulls.back().latency_mode, 2u);
  EXPECT_EQ(query_statistics(client).connection.reconnections, 1);
}

TEST(NativeStream, ANameWithAColonPlaysWhereverItIs) {
  const byte_vector content = clip_start(20 * payload_size);
  // The first name could be read as a host and a port, so it has to be taken from the address as a
  // whole.
  for (const char* name : {"cam:1", "a:b"}) {
    SCOPED_TRACE(name);
    test_sender sender({.streams = {{.name = name, .content = content}}});
    receiver client;
    ASSERT_EQ(client.connect(sender.url(name)), ULVO_OK);
    EXPECT_TRUE(same_bytes(client.read(content.size()), content));
    EXPECT_EQ(sender.record().pulls.back().stream, name);
  }
}

// connect returns the same general failure for each refusal; the reason is only in the last error.
// One receiver goes through them all, so each round after the first also shows that a refused
// handle can connect again.
TEST(NativeStream, RefusalsEndTheConnectAtOnceAndSayWhy) {
  const std::pair<std::uint32_t, ulvo_status> refusals[] = {
      {sender_status::authentication, ULVO_ERROR_AUTHORIZATION_FAILED},
      {sender_status::full, ULVO_ERROR_SERVER_FULL},
      {sender_status::not_found, ULVO_ERROR_FILE_NOT_FOUND},
      {sender_status::already_connected, ULVO_ALREADY_CONNECTED},
  };
  receiver client;
  for (const auto& [refusal, reason] : refusals) {
    SCOPED_TRACE(refusal);
    test_sender sender({.streams = {{.content = clip()}}, .pulls = {.answers = {refuse_pull(refusal)}}});
    EXPECT_EQ(client.connect(sender.url()), ULVO_ERROR_FAILED);
    EXPECT_EQ(ulvo_get_last_error(client), reason);
    EXPECT_EQ(client.statuses().back(), ULVO_STATUS_DISCONNECTING);
  }
  const char* const name = "stream";
  const std::uint64_t bitrate = 0;
  // The refused handle is still disconnecting, and for this call that counts as connected, while
  // the call below is accepted.
  EXPECT_EQ(ulvo_configure_channel(client, &name, &bitrate, 1, 0), ULVO_ALREADY_CONNECTED);
  EXPECT_EQ(ulvo_configure_local_nic(client, nullptr, 0), ULVO_OK);
}

TEST(NativeStream, ASilentHostIsATimeout) {
  test_sender sender({.streams = {{.content = clip()}}});
  // Set before connect, so not even the first message is answered. connect then returns the
  // timeout itself, not the general failure of a refusal.
  sender.set_silent(true);
  receiver client;
  EXPECT_EQ(client.connect(sender.url()), ULVO_ERROR_TIMEOUT);
}

// An undecipherable stream is noticed only after connect has succeeded, so the failure surfaces at
// the read and in the last error.
TEST(NativeStream, AFailureLeavesTheHandleDisconnectingUntilItIsUsedAgain) {
  const std::string key(32, 'a');
  const byte_vector content = clip_start(20 * payload_size);
  test_sender sender(
      {.streams = {{.content = content}}, .media = {.encryption = {.cipher = sender_cipher::aes128, .key = key}}});
  receiver client;
  ASSERT_EQ(client.connect(sender.url()), ULVO_OK);
  const received_stream undecipherable = read_stream(client);
  EXPECT_TRUE(undecipherable.bytes.empty());
  EXPECT_EQ(undecipherable.last_status, ULVO_ERROR_NOT_CONNECTED);
  EXPECT_EQ(ulvo_get_last_error(client), ULVO_ERROR_DECRYPTION);
  EXPECT_TRUE(client.wait_for_status(ULVO_STATUS_DISCONNECTING));

  // Accepted although the failed handle was never disconnected by a call, so a missing key can be
  // supplied and the stream tried again directly.
  ASSERT_EQ(ulvo_configure_decryption(client, ULVO_CIPHER_AES128, key.c_str()), ULVO_OK);
  ASSERT_EQ(client.connect(sender.url()), ULVO_OK);
  EXPECT_EQ(ulvo_get_last_error(client), ULVO_OK);
  EXPECT_TRUE(same_bytes(client.read(content.size()), content));
  // The 3 of the failure is followed by a 0 and then by the 1 and 2 of the new connect, with no
  // other status in between.
  EXPECT_THAT(client.statuses(), ElementsAre(1, 2, 3, 0, 1, 2));
}

TEST(NativeStream, AKeyThatDoesNotFitEndsTheStreamAsAMissingOneDoes) {
  const std::string aes128(32, 'a');
  const std::string aes256(64, 'b');
  struct wrong_key {
    const char* name;
    sender_media media;
    std::int32_t cipher;
    std::string key;  // Without a cipher, in the address.
  };
  const wrong_key cases[] = {
      {"another AES-128 key",
       {.encryption = {sender_cipher::aes128, aes128}},
       ULVO_CIPHER_AES128,
       std::string(32, 'c')},
      {"ChaCha20 read with AES", {.encryption = {sender_cipher::chacha20, aes256}}, ULVO_CIPHER_AES256, aes256},
      {"AES-256 read as AES-128", {.encryption = {sender_cipher::aes256, aes256}}, ULVO_CIPHER_AES128, aes128},
      {"another key in the address", {.encryption = {sender_cipher::aes128, aes128}}, -1, std::string(32, 'd')},
      {"compressed",
       {.encryption = {sender_cipher::aes256, aes256}, .compress = true},
       ULVO_CIPHER_AES256,
       std::string(64, 'e')},
  };
  // In the ChaCha20 case the key itself is right and only the cipher differs, so a check of the
  // key's text or length would not catch it. A new sender and receiver for each case keep an
  // earlier key from playing a part.
  for (const wrong_key& tried : cases) {
    SCOPED_TRACE(tried.name);
    test_sender sender({.streams = {{.content = clip(), .bitrate = fast}}, .media = tried.media});
    receiver client;
    if (tried.cipher >= 0) {
      ASSERT_EQ(ulvo_configure_decryption(client, tried.cipher, tried.key.c_str()), ULVO_OK);
    }
    // A negative cipher means that the handle is not configured and the key goes into the address
    // instead.
    ASSERT_EQ(client.connect(tried.cipher >= 0 ? sender.url() : sender.url() + "?dec_key=" + tried.key), ULVO_OK);
    const received_stream garbled = read_stream(client);
    EXPECT_TRUE(garbled.bytes.empty());
    EXPECT_EQ(garbled.last_status, ULVO_ERROR_NOT_CONNECTED);
    EXPECT_EQ(ulvo_get_last_error(client), ULVO_ERROR_DECRYPTION);
  }

  // Content that is not transport stream, and says so, gives nothing to judge a key by.
  const byte_vector opaque = seeded_bytes(20 * payload_size);
  // The key is right this time, but random bytes would look garbled to a check for transport
  // stream. With its flags declared as 0, the content has to be handed out unjudged.
  test_sender sender({.streams = {{.content = opaque, .declared_flags = 0}},
                      .media = {.encryption = {sender_cipher::aes128, aes128}}});
  receiver client;
  ASSERT_EQ(ulvo_configure_decryption(client, ULVO_CIPHER_AES128, aes128.c_str()), ULVO_OK);
  ASSERT_EQ(client.connect(sender.url()), ULVO_OK);
  EXPECT_TRUE(same_bytes(client.read(opaque.size()), opaque));
}

// Payload 10 of 40 never arrives, so 39 are read. The gap has to be marked at byte 13,160 of what
// the reader got, and from there the bytes go on with payload 11, which is byte 14,476 of the
// content.
TEST(NativeStream, ALossForGoodIsMarkedWhereItHappened) {
  const byte_vector content = seeded_bytes(40 * payload_size);
  test_sender sender({.streams = {{.content = content}}, .path = {.drop_payload = drop_always({10})}});
  receiver client;
  ASSERT_EQ(client.connect(sender.url() + "?latency=300"), ULVO_OK);
  const received_stream stream = read_stream(client, content.size() - payload_size);
  ASSERT_FALSE(stream.discontinuities.empty());
  EXPECT_EQ(stream.discontinuities.back(), 10 * payload_size);
  EXPECT_TRUE(same_bytes(tail(stream.bytes, 10 * payload_size), tail(content, 11 * payload_size)));
}

TEST(NativeStream, LendsPacketsWithoutTheirRtpHeaders) {
  const byte_vector content = clip();
  test_sender sender({.streams = {{.content = content, .bitrate = fast}}, .media = {.rtp = sender_rtp{}}});
  receiver client;
  ASSERT_EQ(client.connect(sender.url(), {.skip_rtp = true}), ULVO_OK);
  byte_vector bytes;
  EXPECT_TRUE(wait_until([&] {
    void* data = nullptr;
    std::int32_t size = 0;
    // Takes the buffers that are ready, then lets wait_until try again. The bytes are copied at
    // once because the buffer is only lent, and data and size are used only after a call that
    // returned ULVO_OK.
    while (ulvo_get_ready_buffer(client, &data, &size, nullptr, nullptr, nullptr) == ULVO_OK) {
      bytes.insert(bytes.end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
    }
    return bytes.size() >= content.size();
  }));
  EXPECT_TRUE(same_bytes(bytes, content));
}

// The sender's certificate is self-signed. With the check on, connect fails before a pull reaches
// the sender; without it, the same handle connects and still reports what the certificate is.
TEST(NativeStream, DtlsNeedsACertificateThatVerifiesUnlessThatIsWaived) {
  const byte_vector content = seeded_bytes(20 * payload_size);
  test_sender sender({.streams = {{.content = content}}, .dtls = sender_dtls{}});
  receiver client;
  EXPECT_EQ(client.connect(sender.url(), {.check_certificate = true, .use_dtls = true}), ULVO_ERROR_FAILED);
  EXPECT_EQ(ulvo_get_last_error(client), ULVO_ERROR_CERTIFICATE);
  EXPECT_TRUE(sender.record().pulls.empty());

  ASSERT_EQ(client.connect(sender.url(), {.use_dtls = true}), ULVO_OK);
  EXPECT_TRUE(same_bytes(client.read(content.size()), content));
  const ulvo_connection_statistics connection = query_statistics(client).connection;
  ASSERT_TRUE(connection.dtls);
  EXPECT_EQ(connection.certificate_status, ULVO_CERTIFICATE_SELF_SIGNED);
  EXPECT_THAT(std::string(connection.cipher, connection.cipher_length), ::testing::HasSubstr("ECDHE"));
}

TEST(NativeStream, ACipherListWithoutAUsableCipherIsRefusedAtOnce) {
  const byte_vector content = seeded_bytes(20 * payload_size);
  test_sender sender({.streams = {{.content = content}}, .dtls = sender_dtls{}});
  receiver client;
  // The second is a suite of TLS 1.3, which DTLS 1.2 cannot use.
  for (const char* ciphers : {"NO-SUCH-SUITE", "TLS_AES_128_GCM_SHA256"}) {
    SCOPED_TRACE(ciphers);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.connect(sender.url(), {.use_dtls = true, .ciphers = ciphers}), ULVO_INVALID_PARAMETER);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "before a connect could time out";
  }
  // The list is judged before anything starts: no status was reported and no pull went out.
  EXPECT_TRUE(client.statuses().empty());
  EXPECT_TRUE(sender.record().pulls.empty());

  // A list of one usable suite. The cipher agreed on has to be that one, which shows that the list
  // was applied and not ignored.
  const char* const chosen = "ECDHE-ECDSA-AES128-GCM-SHA256";
  ASSERT_EQ(client.connect(sender.url(), {.use_dtls = true, .ciphers = chosen}), ULVO_OK);
  EXPECT_TRUE(same_bytes(client.read(content.size()), content));
  const ulvo_connection_statistics connection = query_statistics(client).connection;
  EXPECT_THAT(std::string(connection.cipher, connection.cipher_length), ::testing::HasSubstr(chosen));
}

TEST(OnDemand, PlaysAndSeeksToTheByteWithEveryKindOfCache) {
  const byte_vector content = clip();
  test_sender sender({.streams = {{.content = content, .on_demand = true, .transfer_bitrate = fast}}});
  const temporary_folder folder;
  const std::string file = (folder / "cache").string();
  // Declared outside the loop, like the folder, so that both outlive the receivers that use them.
  byte_vector memory(1 << 20);
  // Own memory of 32 MiB, a file of 1 MiB, and 1 MiB lent by the caller. The size given with the
  // last has to match the buffer above.
  const std::tuple<std::int32_t, const char*, void*> caches[] = {
      {1 << 25, nullptr, nullptr}, {1 << 20, file.c_str(), nullptr}, {1 << 20, nullptr, memory.data()}};

  for (const auto& [size, cache_file, buffer] : caches) {
    SCOPED_TRACE(cache_file != nullptr ? "file" : buffer != nullptr ? "caller's memory" : "own memory");
    receiver client;
    ASSERT_EQ(ulvo_configure_pdl(client, size, cache_file, buffer), ULVO_OK);
    ASSERT_EQ(client.connect(sender.url()), ULVO_OK);
    ASSERT_EQ(ulvo_configure_pdl(client, 0, nullptr, nullptr), ULVO_OK) << "the connection keeps its cache";
    EXPECT_EQ(client.descriptions().at(0).length, std::ssize(content));
    // Some bytes are read first, so the seeks below start from the middle of playback and not from
    // a fresh connection.
    EXPECT_TRUE(same_bytes(client.read(5000), byte_view(content).first(5000)));

    std::uint8_t progressive = 0;
    // Starts outside the valid range, so the check below fails if the call leaves it unset.
    float fullness = -1;
    std::int32_t duration_ms = 0;
    EXPECT_EQ(ulvo_query_pdl(client, &progressive, &fullness, &duration_ms), ULVO_OK);
    EXPECT_TRUE(progressive);
    EXPECT_GE(fullness, 0);

    // First far ahead, then back to near the start after the end was reached. Neither offset is a
    // multiple of 188, so a seek that rounded to a packet would show.
    for (const std::size_t offset : {400'001, 77}) {
      ASSERT_EQ(ulvo_stream_bytes_seek(client, static_cast<std::int64_t>(offset)), ULVO_OK);
      const received_stream rest = read_stream(client);
      EXPECT_TRUE(rest.ended);
      EXPECT_TRUE(same_bytes(rest.bytes, tail(content, offset)));
    }
  }
}

TEST(OnDemand, PausesAndSeeksByPercentReachTheSender) {
  test_sender sender({.streams = {{.content = clip("long.ts"), .on_demand = true, .seek_by_percent = true}}});
  receiver client;
  ASSERT_EQ(ulvo_configure_pdl(client, 1 << 20, nullptr, nullptr), ULVO_OK);
  ASSERT_EQ(client.connect(sender.url()), ULVO_OK);
  // Too large, too small, and not a number, which a test for "below the least or above the most"
  // would let through.
  for (const float percent : {100.5F, -1.5F, std::nanf("")}) {
    EXPECT_EQ(ulvo_stream_seek(client, percent), ULVO_INVALID_PARAMETER);
  }
  EXPECT_EQ(ulvo_stream_bytes_seek(client, -5), ULVO_INVALID_PARAMETER);

  EXPECT_EQ(ulvo_stream_pause(client), ULVO_OK);
  // A request may still be on its way when the call returns, so the sender's record is waited for.
  EXPECT_TRUE(sender.wait_for([](const sender_record& seen) { return seen.request_count(sender_message::pause); }));
  EXPECT_EQ(ulvo_stream_resume(client), ULVO_OK);
  EXPECT_TRUE(sender.wait_for([](const sender_record& seen) { return seen.request_count(sender_message::resume); }));
  EXPECT_EQ(ulvo_stream_seek(client, 62.5F), ULVO_OK);
  ASSERT_TRUE(sender.wait_for([](const sender_record& seen) { return !seen.seeks.empty(); }));
  // Taking the front also shows that the refused seeks above never reached the sender, as they
  // would stand before this one.
  EXPECT_EQ(sender.record().seeks.front().mode, 3);
  // The position counts hundredths of a percent: 62.5 is sent as 6250.
  EXPECT_EQ(sender.record().seeks.front().position, 6250u);
}

TEST(Download, FetchesFromTheOffsetToTheEnd) {
  const byte_vector content = seeded_bytes(300'001);
  test_sender sender({.streams = {{.content = content, .on_demand = true}}});
  receiver client;
  // The same handle serves both downloads. The first runs without a cache; the call at the end of
  // its round gives the second one of 64 KiB, less than the 176,544 bytes it has to fetch.
  for (const std::size_t offset : {0, 123'457}) {
    ASSERT_EQ(ulvo_download_url(client, sender.url().c_str(), fast, offset, client.callbacks(), 1), ULVO_OK);
    const received_stream stream = read_stream(client);
    EXPECT_TRUE(stream.ended);
    EXPECT_TRUE(same_bytes(stream.bytes, tail(content, offset)));
    EXPECT_EQ(sender.record().pulls.back().range.value().bitrate, fast);
    ASSERT_EQ(ulvo_configure_pdl(client, 1 << 16, nullptr, nullptr), ULVO_OK);
  }
}

// A sender may describe a file by neither its duration nor its length. The source then counts its packets as a
// live stream's, but they are a download's all the same: their second flag byte is no part of the file, and the
// last one's marks the end. Lost packets are asked for by their numbers as a live stream counts them. From a later
// byte, the range's first segment is cut at the front, or whole where the range begins on a segment boundary.
TEST(Download, OfAFileWhoseSizeIsNotNamedEndsWhereTheFileDoes) {
  // At 1420 bytes a segment this makes 211 full ones and a last one of 381 bytes, so the end does
  // not fall on a segment boundary.
  const byte_vector content = seeded_bytes(300'001);
  test_sender sender(
      {.streams = {{.content = content, .on_demand = true, .names_size = false}}, .path = both_ways({.loss = 0.05})});
  for (const std::int32_t store : {0, 1 << 16}) {
    // With segments of 1420 bytes counted from 0, byte 123,457 lies 1337 bytes into segment 86,
    // and 142,000 is the exact start of segment 100.
    for (const std::size_t offset : {0, 123'457, 142'000}) {
      SCOPED_TRACE(::testing::Message() << "store " << store << ", from " << offset);
      receiver client;
      if (store != 0) {
        ASSERT_EQ(ulvo_configure_pdl(client, store, nullptr, nullptr), ULVO_OK);
      }
      ASSERT_EQ(ulvo_download_url(client, sender.url().c_str(), fast, offset, client.callbacks(), 1), ULVO_OK);
      const received_stream stream = read_stream(client);
      EXPECT_TRUE(stream.ended);
      EXPECT_TRUE(same_bytes(stream.bytes, tail(content, offset)));
      EXPECT_EQ(stream.last_status, ULVO_OK);
    }
  }
}

// Such a sender's lost packets are asked for as a live stream's, but one that the latency has given up is still asked
// for, and a reader that waits at it with a cache gets it once the link lets it through.
TEST(Download, OfAFileWhoseSizeIsNotNamedTakesARepairAfterItsLossWasGivenUp) {
  const byte_vector content = seeded_bytes(300'001);
  test_sender sender({.streams = {{.content = content, .on_demand = true, .names_size = false}},
                      .path = {.drop_payload = drop_always({20})}});
  receiver client;
  ASSERT_EQ(ulvo_configure_pdl(client, 1 << 16, nullptr, nullptr), ULVO_OK);
  // Without FEC only a repeat can fill the gap, and the fixed 500 ms bring the moment of giving up
  // quickly.
  ASSERT_EQ(
      ulvo_configure_error_correction(client, 500, ULVO_LATENCY_STATIC, ULVO_FEC_OFF, 0, 0, 0, 0, 0, 0, ULVO_ARQ_ON),
      ULVO_OK);
  ASSERT_EQ(ulvo_download_url(client, sender.url().c_str(), fast, 0, client.callbacks(), 1), ULVO_OK);
  // The link may open only after this count has moved: a repair that came sooner would be an
  // ordinary one and leave the case untested.
  ASSERT_TRUE(wait_until([&] { return query_statistics(client).correction.not_recovered > 0; }));

  sender.set_path({});
  const received_stream stream = read_stream(client);
  EXPECT_TRUE(stream.ended);
  EXPECT_TRUE(same_bytes(stream.bytes, content));
  EXPECT_EQ(stream.last_status, ULVO_OK);
}

// Such a sender's numbers wrap every 65,536 segments, so a loss far enough behind may no longer be asked for. A store
// larger than that lets the download run so far past a loss while the reader waits at it; then the download fails,
// and the reader no longer waits for ever.
TEST(Download, OfAFileWhoseSizeIsNotNamedFailsWhereItRanTooFarPastALoss) {
  // 25,353 segments, enough for the download to run more than 16,384 past number 20 and still have
  // some left.
  const byte_vector content = seeded_bytes(36'000'000);
  constexpr std::size_t lost = 20;
  constexpr std::size_t segment_size = 1420;
  test_sender sender(
      {.streams = {{.content = content, .on_demand = true, .transfer_bitrate = 100'000'000, .names_size = false}},
       .path = {.drop_payload = drop_always({lost})}});
  receiver client;
  ASSERT_EQ(ulvo_configure_pdl(client, 32 << 20, nullptr, nullptr), ULVO_OK);  // More than 16,384 segments.
  ASSERT_EQ(ulvo_download_url(client, sender.url().c_str(), fast, 0, client.callbacks(), 1), ULVO_OK);
  // The loss is given up at the latency, and for good once the download has run too far past it.
  const auto given_up = [&] {
    // Queried directly, because the download may already have failed by now: a query that is
    // turned down simply counts as "not given up".
    all_statistics all;
    return ulvo_query_statistics(client, &all.connection, &all.network, &all.correction) == ULVO_OK &&
           all.correction.not_recovered > 0;
  };
  // A poll may catch either state first, so this wait takes both; the next one insists on the
  // failure.
  ASSERT_TRUE(wait_until([&] { return given_up() || ulvo_get_last_error(client) == ULVO_ERROR_FAILED; }));
  EXPECT_TRUE(wait_until([&] { return ulvo_get_last_error(client) == ULVO_ERROR_FAILED; }));

  // The link is open again before the read, so what keeps the reader to the first 20 segments is
  // the failure and no longer the loss.
  sender.set_path({});
  expect_failure_after(client, read_stream(client), content, lost * segment_size);
}

// A sender may name no segment size either. From the first byte its segments still go out under their places, and a
// repair that comes after its loss was given up takes its own. From a later byte their places are not known, so they
// go out under a count, where a lost one has no place to wait in: its repair is taken while the latency lasts, and
// after that the download fails before the reader gets a byte out of place.
TEST(Download, OfAFileWhoseSegmentSizeIsNotNamedComesWholeOrFailsAtASegmentLostForGood) {
  const byte_vector content = seeded_bytes(300'001);
  constexpr std::size_t lost = 20;
  constexpr std::size_t segment_size = 1420;  // What a download asks for.
  constexpr std::size_t later = 123'457;
  // Eight rounds: two offsets, one segment lost until given up or random loss, with and without a
  // store. Only the later offset with a segment lost for good is expected to fail.
  for (const std::size_t offset : {std::size_t{0}, later}) {
    for (const bool for_good : {true, false}) {
      for (const std::int32_t store : {1 << 20, 0}) {
        SCOPED_TRACE(::testing::Message() << "from " << offset << ", store " << store
                                          << (for_good ? ", lost until given up" : ", 5 % loss"));
        test_sender sender(
            {.streams = {{.content = content, .on_demand = true, .names_size = false, .names_segment_size = false}},
             .path = for_good ? sender_path{.drop_payload = drop_always({lost})} : both_ways({.loss = 0.05})});
        receiver client;
        if (store != 0) {
          ASSERT_EQ(ulvo_configure_pdl(client, store, nullptr, nullptr), ULVO_OK);
        }
        ASSERT_EQ(ulvo_download_url(client, sender.url().c_str(), fast, offset, client.callbacks(), 1), ULVO_OK);
        // From byte 0 the repair has to come after the loss was given up, so the link opens only
        // then. From a later byte it stays shut, since failure is what that round expects.
        if (for_good && offset == 0) {
          ASSERT_TRUE(wait_until([&] { return query_statistics(client).correction.not_recovered > 0; }));
          sender.set_path({});
        }
        const received_stream stream = read_stream(client);
        if (for_good && offset != 0) {
          // The segments are counted from the start of the range, so at most 20 times 1420, or
          // 28,400 bytes, may come before the lost one.
          expect_failure_after(client, stream, tail(content, offset), lost * segment_size);
        } else {
          expect_whole(stream, tail(content, offset));
        }
      }
    }
  }
}

// A file that has grown since it was described: without a size named, it comes whole. With one, its last segment no
// longer fits the size named, so the download fails before the reader gets that segment.
TEST(Download, OfAFileThatGrewSinceItWasDescribedComesWholeOrFails) {
  const byte_vector content = seeded_bytes(300'001);
  for (const bool names_size : {false, true}) {
    for (const std::int32_t store : {1 << 20, 0}) {
      SCOPED_TRACE(::testing::Message() << "store " << store << (names_size ? ", size named" : ""));
      test_sender sender(
          {.streams = {{.content = content, .on_demand = true, .names_size = names_size, .named_length = 200'000}},
           .path = both_ways({.loss = 0.05})});
      receiver client;
      if (store != 0) {
        ASSERT_EQ(ulvo_configure_pdl(client, store, nullptr, nullptr), ULVO_OK);
      }
      ASSERT_EQ(ulvo_download_url(client, sender.url().c_str(), fast, 0, client.callbacks(), 1), ULVO_OK);
      const received_stream stream = read_stream(client);
      if (names_size) {
        // The bound is one byte short of the file: bytes past the 200,000 named may be read, but
        // not the whole.
        expect_failure_after(client, stream, content, content.size() - 1);
      } else {
        expect_whole(stream, content);
      }
    }
  }
}

// A segment is one packet, placed in the file by its number. A sender that sends one in halves under that number
// would have the reader lose the second half and everything behind it move.
TEST(Download, FailsAtASegmentSentInHalvesBeforeAnyOfItIsRead) {
  const byte_vector content = seeded_bytes(300'001);
  constexpr std::size_t halved = 50;
  constexpr std::size_t segment_size = 1420;  // What a download asks for.
  test_sender sender({.streams = {{.content = content, .on_demand = true}}, .media = {.sent_in_halves = {halved}}});
  receiver client;
  ASSERT_EQ(ulvo_download_url(client, sender.url().c_str(), fast, 0, client.callbacks(), 1), ULVO_OK);
  const received_stream stream = read_stream(client);
  EXPECT_FALSE(stream.ended);
  // Segment 50 starts at byte 71,000, and neither of its halves may come out.
  EXPECT_LE(stream.bytes.size(), halved * segment_size);
  EXPECT_TRUE(same_bytes(stream.bytes, byte_view(content).first(std::min(stream.bytes.size(), content.size()))));
  EXPECT_EQ(ulvo_get_last_error(client), ULVO_ERROR_FAILED);
}

TEST(Renditions, AMigrationGoesByTheOrderOfTheAddress) {
  const byte_vector content = clip("long.ts");
  test_sender sender({.streams = {{.name = "high", .content = content}, {.name = "low", .content = content}}});
  receiver client;
  // "high" is number 0 at 3,000 kbit/s and "low" is number 1 at 1,000.
  ASSERT_EQ(client.connect(sender.url("high?kbps=3000&alt=low,1000")), ULVO_OK);
  EXPECT_EQ(ulvo_query_adaptive_info(client, nullptr, nullptr, nullptr), ULVO_NOT_READY);
  // Only 0 and 1 exist, so 2 is just past the end.
  EXPECT_EQ(ulvo_manual_migrate(client, 2, 0), ULVO_ERROR_FAILED);

  ASSERT_EQ(ulvo_manual_migrate(client, 1, 0), ULVO_OK);
  ASSERT_TRUE(wait_until([&] { return !client.bitrate_changes().empty(); }));
  EXPECT_THAT(client.bitrate_changes().back(), ::testing::FieldsAre(1, 1'000'000, "low"));
}

// The sender lists 3 Mbit/s before 2, but the numbers go by ascending bitrate: 0 is the slower
// one, where playing starts, and 1 the faster.
TEST(Renditions, ASwitchGoesByTheOrderOfTheLadder) {
  const byte_vector content = clip("long.ts");
  test_sender sender(
      {.streams = {{.content = content, .bitrate = 3'000'000}, {.content = content, .bitrate = 2'000'000}},
       .pulls = {.adaptive = true}});
  receiver client;
  ASSERT_EQ(ulvo_configure_adaptive(client, 0, 0, -1), ULVO_OK);
  ASSERT_EQ(client.connect(sender.url() + "?latency=1000"), ULVO_OK);

  std::array<std::int32_t, ULVO_MAX_RENDITIONS> bitrates{};
  std::int32_t count = 0;
  std::int32_t current = -1;
  ASSERT_EQ(ulvo_query_adaptive_info(client, bitrates.data(), &count, &current), ULVO_OK);
  EXPECT_THAT(std::vector(bitrates.begin(), bitrates.begin() + count), ElementsAre(2'000'000, 3'000'000));
  EXPECT_EQ(current, 0);
  EXPECT_THAT(read_stream(client, payload_size).bitrates, ElementsAre(2'000'000));

  EXPECT_EQ(ulvo_adaptive_bitrate_switch(client, 2), ULVO_ERROR_FAILED);
  ASSERT_EQ(ulvo_adaptive_bitrate_switch(client, 1), ULVO_OK);
  // Each try reads ten payloads. A read that still holds data from before the switch lists the old
  // bitrate as well and is thrown away, until one is at 3 Mbit/s throughout.
  EXPECT_TRUE(wait_until([&] { return read_stream(client, 10 * payload_size).bitrates == std::vector{3'000'000}; }));
  EXPECT_EQ(ulvo_query_adaptive_info(client, nullptr, nullptr, &current), ULVO_OK);
  EXPECT_EQ(current, 1);
}

TEST(Callbacks, MayQueryAndReadButCannotDeadlockTheHandle) {
  test_sender sender({.streams = {{.content = clip()}}});
  receiver client;
  std::vector<ulvo_status> answers;
  std::thread::id callback_thread;
  // The three calls are made inside the callback itself, so one that waited for the handle would
  // hang the test. Each has to return: the query with a result, the read with nothing ready, and
  // the seek refused, as this stream is not on demand.
  client.on_status = [&](ulvo_handle* handle, std::int32_t status) {
    if (status != ULVO_STATUS_CONNECTED) return;
    std::int32_t number = 0;
    char byte = 0;
    callback_thread = std::this_thread::get_id();
    answers = {ulvo_query_latency(handle, &number, &number),
               ulvo_read(handle, &byte, 1, nullptr, nullptr, nullptr, 0, nullptr), ulvo_stream_bytes_seek(handle, 0)};
  };
  ASSERT_EQ(client.connect(sender.url()), ULVO_OK);
  EXPECT_THAT(answers, ElementsAre(ULVO_OK, ULVO_NOT_READY, ULVO_ERROR_UNSUPPORTED_FEATURE));
  EXPECT_NE(callback_thread, std::this_thread::get_id());
}

TEST(LifeCycle, AReaderThreadSurvivesConnectsSeeksAndDisconnects) {
  test_sender live({.streams = {{.content = clip(), .bitrate = fast, .loop = true}}});
  test_sender stored({.streams = {{.content = clip(), .on_demand = true, .transfer_bitrate = fast}}});
  for (int life = 0; life < 3; ++life) {
    receiver client;
    ASSERT_EQ(ulvo_configure_pdl(client, 1 << 20, nullptr, nullptr), ULVO_OK);
    std::atomic<int> reads = 0;
    // Declared after the client and the counter, so it is destroyed before them: the thread is
    // stopped and joined before the handle it reads from goes away.
    const std::jthread reader([&](const std::stop_token& stop) {
      std::array<char, 1000> most_of_a_frame{};
      for (; !stop.stop_requested(); std::this_thread::sleep_for(100us)) {
        const auto size = static_cast<std::int32_t>(most_of_a_frame.size());
        if (ulvo_read(client, most_of_a_frame.data(), size, nullptr, nullptr, nullptr, 0, nullptr) == ULVO_OK) ++reads;
      }
    });
    for (const test_sender* sender : {&live, &stored, &live, &stored}) {
      ASSERT_EQ(client.connect(sender->url()), ULVO_OK);
      const int before = reads;
      // Two new reads are asked for, since the first may have been under way on the previous
      // connection when `before` was taken.
      EXPECT_TRUE(wait_until([&] { return reads > before + 1; }));
      query_statistics(client);
      // The live connection is closed here. The on-demand one is left open after its seek, to be
      // ended by the next connect or by the deletion of the handle.
      EXPECT_EQ(sender == &stored ? ulvo_stream_bytes_seek(client, 9999) : ulvo_disconnect(client), ULVO_OK);
    }
  }
  // Two on-demand connections in each of three lives make six, and the second of each life ends
  // only when its receiver is destroyed.
  EXPECT_TRUE(stored.wait_for([](const sender_record& seen) { return seen.disconnect_reasons.size() >= 6; }))
      << "deleting a handle tells the sender";
}

}  // namespace
}  // namespace ulvo::testing
