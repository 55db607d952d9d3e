// Seven hours of a live stream, in which the 31-bit timestamp goes all the way round and every other counter wraps.
#include <gmock/gmock.h>

#include "support/posix/process_usage.h"
#include "support/sender/test_sender.h"
#include "support/wait.h"
#include "system/posix/simulated_feed.h"
#include "system/receiver.h"

namespace ulvo::testing {
namespace {

// Feeds a receiver seven hours of simulated stream and compares what it reads with what was fed,
// byte by byte. A `test_sender` only sets up the connection, as a pull or a push, while the media
// comes from a `simulated_feed` that serves the client's network input. The feed has to be in
// place before the client connects or accepts, and starts once the SSRC of the stream is settled.
// Both tests then share one loop that also watches the heap and the repair counters.
constexpr std::int64_t hour_ms = 3'600'000;
constexpr std::int64_t duration_ms = 7 * hour_ms;
constexpr std::uint32_t latency_ms = 8000;

// Less what the buffer pools hold, which is bounded by their own limits and is no leak.
std::int64_t heap_kb_outside_pools() {
  const process_usage usage = current_usage();
  return usage.heap_kb - usage.pooled_kb;
}

// It sends no media of its own.
sender_settings sender_for(const feed_settings& feed) {
  return {.streams = {{.content = seeded_bytes(1316), .bitrate = 10'000'000}},
          .media = {.first_sequence = feed.first_sequence, .wide_sequences = feed.wide_sequences, .payload_limit = 0}};
}

void expect_the_whole_run(receiver& client, simulated_feed& feed, std::int64_t interval_ms) {
  constexpr std::uint32_t batch = 100;
  constexpr std::int64_t heap_tolerance_kb = 128;
  // 25,200,000 ms give 67,200 payloads at 375 ms and 18,000 at 1400 ms. Both are multiples of the
  // batch; another interval could make the last batch ask for payloads beyond the seven hours.
  const auto payloads = static_cast<std::uint32_t>(duration_ms / interval_ms);
  std::int64_t warm_heap = 0;
  for (std::uint32_t first = 0; first < payloads; first += batch) {
    const received_stream stream = read_stream(client, batch * simulated_feed::payload_size);
    byte_vector expected;
    for (std::uint32_t index = first; index < first + batch; ++index) {
      const byte_vector payload = feed.payload(index);
      expected.insert(expected.end(), payload.begin(), payload.end());
    }
    ASSERT_TRUE(same_bytes(stream.bytes, expected)) << "from " << first << ", error " << ulvo_get_last_error(client);
    // Only the first batch may report a discontinuity, as the stream begins there.
    ASSERT_TRUE(first == 0 || stream.discontinuities.empty()) << "from " << first;
    feed.note_read(first + batch);
    // Taken anew in each batch of the first quarter, so the last value stands: in the pull, the
    // one after 16,800 payloads. What is allocated while warming up does not count as growth.
    if (first < payloads / 4) warm_heap = heap_kb_outside_pools();
  }
  // Over the 50,400 payloads left in the pull, the tolerance comes to less than 3 bytes each, so
  // even a tiny leak per payload shows.
  EXPECT_LT(heap_kb_outside_pools() - warm_heap, heap_tolerance_kb);
  // The figures are those of the last status check, which comes once a second of real time.
  EXPECT_TRUE(wait_until([&] { return query_statistics(client).correction.arq_recovered > 0; }));
  // Means something only because the line before has shown that packets were lost and repaired.
  EXPECT_EQ(query_statistics(client).correction.not_recovered, 0U);
}

TEST(LongRun, APullLosesNothingInAWholeRoundOfSixteenBitSequences) {
  // 67,200 payloads are more than the 65,536 values of a 16-bit sequence: it wraps after 25,536
  // payloads and later passes 40,000 again.
  const feed_settings settings{.first_sequence = 40'000, .interval_ms = 375, .wraps_after_ms = hour_ms / 4};
  constexpr std::uint32_t ssrc = 0x1234'5678;
  sender_settings server = sender_for(settings);
  server.pulls.ssrc = ssrc;
  const test_sender sender(server);
  simulated_feed feed(settings);
  receiver client;
  ASSERT_EQ(feed.serve(client), ULVO_OK);
  ASSERT_EQ(client.connect(sender.url() + "?latency_mode=static&latency=" + std::to_string(latency_ms)), ULVO_OK);

  feed.start(ssrc);
  expect_the_whole_run(client, feed, settings.interval_ms);
}

TEST(LongRun, APushLosesNothingAcrossTheWrapOfTwentyBitSequences) {
  // The sequence starts 9000 below its wrap, which therefore comes halfway through the 18,000
  // payloads.
  const feed_settings settings{
      .first_sequence = (1 << 20) - 9000, .wide_sequences = true, .interval_ms = 1400, .wraps_after_ms = 3 * hour_ms};
  simulated_feed feed(settings);
  receiver client;
  ASSERT_EQ(feed.serve(client), ULVO_OK);
  ASSERT_EQ(ulvo_accept(client, feed.port(), client.callbacks(), 0, ULVO_ACCEPT_NATIVE), ULVO_OK);
  ASSERT_EQ(ulvo_configure_custom_io(client, nullptr, nullptr, nullptr, nullptr), ULVO_OK) << "the listener keeps it";

  sender_settings push = sender_for(settings);
  push.push = {.target = {.port = feed.port()}, .latency_ms = latency_ms};
  const test_sender sender(push);
  ASSERT_TRUE(client.wait_for_status(ULVO_STATUS_CONNECTED));
  // The SSRC for the feed is taken from the first reply, and `front()` on an empty list would be
  // undefined.
  ASSERT_TRUE(sender.wait_for([](const sender_record& seen) { return !seen.push_replies.empty(); }));

  feed.start(sender.record().push_replies.front().ssrc);
  expect_the_whole_run(client, feed, settings.interval_ms);
}

}  // namespace
}  // namespace ulvo::testing
