/*
 * Tests the storage behind progressive downloads from the inside out: first the bare window of
 * segments, then the speed control, then whole queues that are filled through queueBuffer and read
 * through GetFrame. Segments are cut out of known content, so that what the reader gets can be
 * compared with the same stretch of it. A refused segment has to be offered again, which is how a
 * small store holds back its source.
 */
#include <gmock/gmock.h>

#include <random>
#include <thread>

#include "queue_fixtures.h"
#include "session/storage/ready_queue_progressive.h"
#include "support/fixtures.h"
#include "support/manual_clock.h"
#include "ts/packet/ts_pes.h"

namespace ulvo::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::FieldsAre;

constexpr flag_form form = flag_form::two_byte;
constexpr std::uint32_t segment_size = 1316;
// A slot has 1452 bytes, enough for one segment of 1316, so a window that starts at 100 reaches to
// 109.
constexpr std::int32_t ten_slots = 10 * 1452;

std::shared_ptr<std::FILE> open_file(const std::filesystem::path& path, const char* mode) {
  return {std::fopen(path.string().c_str(), mode), [](std::FILE* file) { std::fclose(file); }};
}

progressive_settings download_into(progressive_cache cache) {
  return {.cache = std::move(cache), .segment_size = segment_size, .file_transfer = true};
}

// What a server sends from `position` on: the rest of that position's segment, encrypted.
delivery segment_at(byte_view content, std::size_t position) {
  // Position 2000 lies in segment 1, which ends at 2632, so the packet is numbered 1 and carries
  // 632 bytes. The second flag byte is 1 when the piece reaches the end of the content.
  const std::size_t sequence = position / segment_size;
  const std::size_t end = std::min((sequence + 1) * segment_size, content.size());
  return encrypted_packet(static_cast<std::uint32_t>(sequence), byte_vector{0x10, end == content.size()},
                          content.subspan(position, end - position));
}

TEST(ProgressiveStore, HandsSegmentsOutInOrderWithinItsWindow) {
  progressive_queue store(make_segment_storage({.size_bytes = ten_slots}));
  const auto insert = [&](std::uint32_t sequence) {
    return store.insert(sequence, {}, byte_vector{static_cast<std::uint8_t>(sequence)});
  };
  // True means that a segment need not be offered again, not that it was stored. The first one
  // fixes the window at 100 to 109, so 110 has to wait for reads, while 99 and a second 102 are
  // passed over. At 1453 bytes, 101 is one byte too long for its slot and stays missing.
  EXPECT_TRUE(insert(100) && insert(102) && insert(109));
  EXPECT_FALSE(insert(110));
  EXPECT_TRUE(insert(99) && insert(102) && insert(delivery::null_datagram_sequence) && insert(0x8000'0000));
  EXPECT_TRUE(store.insert(101, {}, byte_vector(1453)));
  EXPECT_THAT(store.progress(), FieldsAre(100, 100, 109));

  EXPECT_TRUE(insert(101));
  EXPECT_THAT(store.buffer_fullness(), FieldsAre(30.0, 0, 100.0, 102));
  for (const int sequence : {100, 101, 102}) EXPECT_THAT(store.pop_next().bytes(), ElementsAre(sequence));
  EXPECT_FALSE(store.pop_next());
  EXPECT_TRUE(insert(110));
}

TEST(ProgressiveStore, WaitsForItsStartWhateverComesFirst) {
  progressive_queue store(make_segment_storage({.size_bytes = ten_slots}));
  const byte_vector bytes(1);
  // Among ten slots 5005 shares its place with 5015, and 4998 with 5008. Both strays lie before
  // the start, so they must neither keep a slot nor push out 5008.
  store.set_start_index(5007);
  EXPECT_TRUE(store.insert(5005, {}, bytes) && store.insert(5008, {}, bytes) && store.insert(4998, {}, bytes));
  EXPECT_FALSE(store.pop_next());
  EXPECT_DOUBLE_EQ(store.fill_ratio(), 0.2);
  EXPECT_TRUE(store.insert(5007, {}, bytes));
  EXPECT_THAT(store.progress(), FieldsAre(5007, 5008, 5008));
  EXPECT_TRUE(store.insert(5015, {}, bytes)) << "the stray 5005 must not block its slot";

  store.reset();
  EXPECT_TRUE(store.insert(5004, {}, bytes));
  store.set_start_index(5004);
  EXPECT_TRUE(store.pop_next()) << "the segment overtook the reply that named it";

  store.reset();
  store.set_start_index(std::nullopt);
  EXPECT_TRUE(store.insert(77, {}, bytes) && store.pop_next());
}

TEST(ProgressiveStore, TheSpeedFollowsTheFillLevelWithHysteresis) {
  speed_control built_in({});
  // The order of the steps matters, because the factor depends on which way the level moves: going
  // up, 1.15 ends above 0.15, but coming down, 1.01 lasts until the level is below 0.1.
  const std::pair<double, double> steps[] = {{0.0, 1.15}, {0.15, 1.15}, {0.16, 1.0}, {0.9, 1.0},  {0.91, 0.0},
                                             {0.75, 0.0}, {0.74, 1.01}, {0.1, 1.01}, {0.09, 1.15}};
  for (const auto& [fill, factor] : steps) EXPECT_EQ(built_in.get_speed(fill).factor, factor) << fill;

  // The filling limits are given high to low, and 2.0 still applies only above 0.5. The drying
  // limit of 1.5 lies beyond a full store, and the fall to 0.5 gives the built-in 1.01, not 4.0.
  speed_control custom({.filling = {{0.5, 2.0}, {0.2, 3.0}}, .drying = {{1.5, 4.0}}});
  EXPECT_THAT(custom.get_speed(0.1), FieldsAre(3.0, true));
  EXPECT_THAT(custom.get_speed(0.5), FieldsAre(3.0, false));
  EXPECT_THAT(custom.get_speed(0.6), FieldsAre(2.0, true));
  EXPECT_THAT(custom.get_speed(0.5), FieldsAre(1.01, true));
}

TEST(ProgressiveQueue, AnEncryptedDownloadPassesThroughEveryKindOfSmallStore) {
  const byte_vector content = seeded_bytes(200 * segment_size + 77);
  const temporary_folder folder;
  byte_vector memory(ten_slots);
  byte_vector too_little(100);
  const std::pair<const char*, progressive_cache> caches[] = {
      {"own memory", {.size_bytes = ten_slots}},
      {"caller memory", {.size_bytes = ten_slots, .memory = memory.data()}},
      {"too little caller memory", {.size_bytes = 100, .memory = too_little.data()}},
      {"file", {.file = open_file(folder / "cache", "w+b"), .size_bytes = ten_slots}},
      {"dynamic", {.size_bytes = ten_slots, .dynamic = true}}};

  for (const auto& [name, cache] : caches) {
    SCOPED_TRACE(name);
    ready_queue_progressive queue({}, download_into(cache));
    queue.set_decryption("aes128", queue_key);
    // The thread is declared after the queue, so it is joined before the queue is destroyed. Its
    // 201 segments have to pass through a store with room for about ten, so it offers each one
    // until it is taken.
    const std::jthread source([&] {
      for (std::size_t position = 0; position < content.size(); position += segment_size) {
        const delivery segment = segment_at(content, position);
        while (!queue.queueBuffer(segment, form).taken) std::this_thread::yield();
      }
    });

    byte_vector received;
    for (bool ended = false; !ended; sleep_ms(1)) {
      const output_frame frame = queue.GetFrame();
      std::ranges::copy(frame.buffer.bytes(), std::back_inserter(received));
      ended = frame.end_of_file;
    }
    EXPECT_TRUE(same_bytes(received, content));
  }
}

TEST(ProgressiveQueue, ByteSeeksLandOnTheirByte) {
  const byte_vector content = seeded_bytes(30 * segment_size + 500);
  ready_queue_progressive queue({}, download_into({.size_bytes = ten_slots}));
  queue.set_decryption("aes128", queue_key);
  EXPECT_FALSE(queue.seek(seek_mode::byte_offset, 0)) << "an empty store holds no position";

  std::mt19937 random(1);
  std::size_t sent = 0;
  std::size_t position = 0;
  int served = 0;
  const auto fill = [&] {
    while (sent < content.size() && queue.queueBuffer(segment_at(content, sent), form).taken) {
      sent = (sent / segment_size + 1) * segment_size;
    }
  };
  for (int round = 0; round < 500; ++round) {
    fill();
    const std::size_t reach = random() % 4 == 0 ? content.size() : 2 * segment_size;
    // About three rounds in four stay near, from 300 bytes back to 2331 ahead. Adding the content
    // size before taking off 300 keeps the unsigned sum from wrapping.
    position = (position + content.size() - 300 + random() % reach) % content.size();
    if (queue.seek(seek_mode::byte_offset, position)) {
      ++served;
    } else {
      // A seek that the store cannot serve restarts the source, whose first segment is then cut to
      // begin at this byte.
      queue.set_start_index(static_cast<std::uint32_t>(position / segment_size));
      sent = position;
    }
    if (random() % 2 == 0) continue;

    fill();
    const output_frame frame = queue.GetFrame();
    const std::size_t size = std::min(segment_size - position % segment_size, content.size() - position);
    ASSERT_TRUE(same_bytes(frame.buffer.bytes(), std::span(content).subspan(position, size))) << position;
    position += size;
  }
  EXPECT_GT(served, 200);
}

TEST(ProgressiveQueue, OtherSeeksEmptyTheStoreAndGoToTheSource) {
  const byte_vector content = seeded_bytes(segment_size + 100);
  // These cannot be served from the store: a percentage, two offsets past the 1416 bytes of
  // content, and an offset with no segment size to turn it into a sequence number.
  const std::tuple<seek_mode, std::uint64_t, std::uint32_t> seeks[] = {
      {seek_mode::hundredths_of_percent, 0, segment_size},
      {seek_mode::byte_offset, segment_size + 200, segment_size},
      {seek_mode::byte_offset, ~std::uint64_t{0}, segment_size},
      {seek_mode::byte_offset, 0, 0}};
  for (const auto& [mode, position, announced_size] : seeks) {
    ready_queue_progressive queue(
        {}, {.cache = {.size_bytes = ten_slots}, .segment_size = announced_size, .file_transfer = true});
    queue.set_decryption("aes128", queue_key);
    queue.queueBuffer(segment_at(content, 0), form);
    queue.queueBuffer(segment_at(content, segment_size), form);
    EXPECT_EQ(queue.get_buffered_bytes(), announced_size);
    EXPECT_FALSE(queue.seek(mode, position)) << position;
    EXPECT_FALSE(queue.has_output() || queue.GetFrame().buffer);
  }
}

TEST(ProgressiveQueue, ReportsAMissingKeyAndAFailedCacheFile) {
  const temporary_folder folder;
  const delivery plain = media_packet(0, from_hex("00 00"), bytes_of("content"));

  // A file opened only for writing takes the segment but cannot give it back. The reader just gets
  // no buffer, and the error reaches the source with the next queueBuffer. Opening it here also
  // creates the file that the second queue opens only for reading.
  ready_queue_progressive unreadable({}, download_into({.file = open_file(folder / "cache", "wb")}));
  EXPECT_EQ(unreadable.queueBuffer(segment_at(bytes_of("secret"), 0), form).error, data_error::data_is_encrypted);
  EXPECT_THAT(unreadable.queueBuffer(plain, form), FieldsAre(true, data_error::none));
  EXPECT_FALSE(unreadable.GetFrame().buffer);
  EXPECT_EQ(unreadable.queueBuffer({}, form).error, data_error::local_file_error);

  ready_queue_progressive unwritable({}, download_into({.file = open_file(folder / "cache", "rb")}));
  EXPECT_THAT(unwritable.queueBuffer(plain, form), FieldsAre(false, data_error::local_file_error));
}

TEST(ProgressiveQueue, StopsTheSenderWhenFullAndRestartsItFromTheReader) {
  manual_clock clock;
  queue_owner owner;
  ready_queue_progressive queue({.handler = &owner}, download_into({.size_bytes = ten_slots}));
  const auto put = [&](std::uint32_t sequence) { queue.queueBuffer(media_packet(sequence, byte_vector(2), {}), form); };
  for (std::uint32_t sequence = 0; sequence < 9; ++sequence) put(sequence);
  clock.advance_ms(1001);
  put(9);
  // Four reads bring the level to six of ten, below the limit of 0.75, but nothing is reported
  // while the clock stands still. The later report has to come from GetFrame, since a stopped
  // source no longer calls queueBuffer.
  for (int frames = 0; frames < 4; ++frames) queue.GetFrame();
  EXPECT_THAT(owner.speeds, ElementsAre(0.0));
  clock.advance_ms(1001);
  queue.GetFrame();
  EXPECT_THAT(owner.speeds, ElementsAre(0.0, 1.01));

  owner.takes_packets = true;
  clock.advance_ms(1001);
  put(10);
  EXPECT_THAT(owner.speeds, ElementsAre(0.0, 1.01, 1.0));
  EXPECT_EQ(queue.get_progress().latest, 9);
}

TEST(ProgressiveQueue, PlaysAStreamAndKeepsItsVideoCounterAcrossRenditions) {
  manual_clock clock;
  queue_owner owner;
  const byte_vector content = clip();
  const std::size_t segments = content.size() / segment_size;
  const byte_view rendition = std::span(content).first(segments * segment_size);
  ready_queue_progressive queue({.handler = &owner, .latency_mode = latency_mode::fixed},
                                {.cache = {.size_bytes = 4'000'000}, .time_stamps = true});
  std::uint32_t sequence = 0;
  const auto play = [&](std::uint8_t stream_index) {
    for (std::size_t position = 0; position < rendition.size(); position += segment_size) {
      delivery segment = media_packet(sequence++, byte_vector{0, static_cast<std::uint8_t>(stream_index << 1)},
                                      rendition.subspan(position, segment_size));
      // The packets are due one tick ahead, so in fixed mode they wait until the clock has moved
      // and the empty delivery lets them out.
      segment.max_send_time = now_90khz() + 1;
      queue.queueBuffer(segment, flag_form::one_byte);
    }
    clock.advance_ms(1);
    queue.queueBuffer({}, form);
  };

  play(0);
  EXPECT_NEAR(queue.get_fullness().duration_ms, 2000, 200);
  byte_vector played = read_all(queue);
  EXPECT_TRUE(same_bytes(played, rendition));

  play(1);
  played = joined(played, read_all(queue));
  EXPECT_THAT(owner.stream_changes, ElementsAre(1));
  const auto packets = ts_packets(std::span(played));
  const std::uint16_t video_pid = ts_get_pid(*std::ranges::find_if(packets, ts_starts_video_pes));
  // The clip is played twice, so its counters start over at the seam and the queue has to carry
  // them on. Packets without a payload do not advance the counter and are skipped.
  std::optional<std::uint8_t> expected;
  for (const std::uint8_t* packet : packets) {
    if (ts_get_pid(packet) != video_pid || !ts_has_payload(packet)) continue;
    ASSERT_EQ(ts_get_cc(packet), expected.value_or(ts_get_cc(packet)));
    expected = ts_next_cc(ts_get_cc(packet));
  }
}

}  // namespace
}  // namespace ulvo::testing
