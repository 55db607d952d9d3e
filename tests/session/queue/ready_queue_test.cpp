/*
 * Drives a ready queue from both ends: deliveries go in through queueBuffer, frames come out
 * through GetFrame, and the tests compare order, bytes, marks and errors. queueBuffer is also what
 * makes time pass for the queue: an empty delivery releases packets that have become due, moves on
 * those that waited for room, and reports errors that no new packet caused. Its result says two
 * separate things, whether the packet was taken or has to be offered again, and whether something
 * failed. A frame without a buffer means that nothing can be read yet.
 */
#include "session/queue/ready_queue.h"

#include <gmock/gmock.h>

#include <thread>

#include "queue_fixtures.h"
#include "support/captured_log.h"
#include "support/manual_clock.h"
#include "ts/compression/ts_compressor.h"
#include "ts/packet/ts_header.h"

namespace ulvo::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The form tells how many flag bytes stand before the payload. Whether a full queue makes its
// source wait is chosen separately, with progressive_output.
constexpr flag_form live = flag_form::one_byte;
constexpr flag_form on_demand = flag_form::two_byte;

// Its one byte of payload is its sequence.
delivery numbered(std::uint32_t sequence, flag_form form = live) {
  // The cast keeps the low byte, so payloads repeat from sequence 256 on; the longer tests compare
  // frame.sequence instead.
  return media_packet(sequence, byte_vector(form == live ? 1 : 2), byte_vector{static_cast<std::uint8_t>(sequence)});
}

// The clock runs at 90 ticks per millisecond and is read at the time of the call, so negative
// ticks make a packet that is already late.
delivery due_in(std::int64_t ticks, delivery packet) {
  packet.max_send_time = now_90khz() + ticks;
  return packet;
}

TEST(ReadyQueue, EachLatencyModeWaitsForItsOwnTime) {
  const std::pair<latency_mode, int> waits_ms[] = {{latency_mode::dynamic, 0},
                                                   {latency_mode::increase_on_errors, 10},
                                                   {latency_mode::fixed, 30},
                                                   {static_cast<latency_mode>(7), 0}};
  for (const auto& [mode, wait_ms] : waits_ms) {
    SCOPED_TRACE(latency_mode_name(mode));
    manual_clock clock;
    ready_queue queue({.latency_mode = mode});
    queue.queueBuffer(numbered(1), live);
    EXPECT_THAT(read_all(queue), ElementsAre(1)) << "a packet without a time is due at once";

    delivery packet = due_in(30 * 90, numbered(2));
    packet.increasing_send_time = now_90khz() + 10 * 90;
    queue.queueBuffer(packet, live);
    int waited_ms = 0;
    // Each round reads first, then moves the clock by 1 ms and lets the queue look at it, so the
    // count is the wait in whole milliseconds. Fixed mode goes by max_send_time,
    // increase_on_errors by increasing_send_time, and dynamic and the unknown mode 7 by neither.
    // The limit of 100 ends the loop if nothing comes.
    for (; !queue.GetFrame().buffer && waited_ms < 100; ++waited_ms) {
      clock.advance_ms(1);
      queue.queueBuffer({}, live);
    }
    EXPECT_EQ(waited_ms, wait_ms);
  }
}

TEST(ReadyQueue, DropsOnlyWhatIsLaterThanTheLimit) {
  manual_clock clock;
  // The limit of 10 ms is 900 ticks. A packet exactly that late is still delivered, and one tick
  // more drops it.
  ready_queue queue({.latency_mode = latency_mode::fixed, .max_lateness_ms = 10});
  queue.queueBuffer(due_in(-901, numbered(1)), live);
  queue.queueBuffer(due_in(-900, numbered(2)), live);
  EXPECT_THAT(read_all(queue), ElementsAre(2));
  EXPECT_EQ(queue.late_drops(), 1U);
}

TEST(ReadyQueue, DecodesACopyAndKeepsTheLossMarks) {
  byte_vector payload(ts_datagram_size);
  for (std::uint8_t* packet : ts_packets(std::span(payload))) ts_write_null_packet(packet);
  ts_write_header(payload.data(), 3, 0x100, false);
  const buffer_ptr compressed = ts_compressor().compress_to_new_buffer(copy_to_buffer(payload));
  ASSERT_TRUE(compressed);

  // One buffer, so that the second decrypted frame has to come from the heap.
  const auto pool = std::make_shared<chunked_buffer_pool>(buffer_pool_settings{.buffer_size = 1452, .grow = false});
  ready_queue queue({.pool = pool});
  ASSERT_TRUE(queue.set_decryption("aes128", queue_key));
  // The four ways to carry one payload: compressed, encrypted, encrypted behind a longer flag
  // area, and both at once. Bit 0x08 is set where the payload is compressed and 0x10 where it is
  // encrypted. Bit 0x04 is set in all four and has to come out as the discontinuity mark.
  const delivery packets[] = {media_packet(1, from_hex("0c"), compressed.bytes()),
                              encrypted_packet(2, from_hex("15 28"), payload),
                              encrypted_packet(3, from_hex("17 00 00 80 00 00"), payload),
                              encrypted_packet(4, from_hex("1c"), compressed.bytes())};
  for (const delivery& packet : packets) {
    packet.packet.set_flag_a(true);
    packet.packet.set_flag_b(true);
    // The test still holds each packet while the queue decodes it, so the bytes and the view must
    // stay as they were, and the result needs a buffer of its own.
    const buffer_ptr before = packet.packet.clone();
    EXPECT_EQ(queue.queueBuffer(packet, live).error, data_error::none);
    EXPECT_TRUE(same_bytes(packet.packet.bytes(), before.bytes()));
  }
  for (const delivery& packet : packets) {
    const output_frame frame = queue.GetFrame();
    ASSERT_TRUE(same_bytes(frame.buffer.bytes(), payload)) << packet.sequence;
    EXPECT_TRUE(frame.frame_flag && frame.discontinuity && frame.buffer.flag_a() && frame.buffer.flag_b());
    EXPECT_EQ(frame.sequence, packet.sequence);
    EXPECT_EQ(frame.remaining, static_cast<int>(4 - packet.sequence));
  }
}

// A copy in a buffer of `pool`, as the receive path makes them.
delivery pooled(chunked_buffer_pool& pool, delivery packet) {
  buffer_ptr buffer = pool.get_buffer();
  EXPECT_TRUE(buffer.copy_from(packet.packet));
  packet.packet = std::move(buffer);
  return packet;
}

TEST(ReadyQueue, DecryptsWhereItLiesWhatOnlyItsDelayLineHoldsAndOnlyOnce) {
  manual_clock clock;
  const auto pool = std::make_shared<chunked_buffer_pool>(buffer_pool_settings{.buffer_size = 1452});
  // The reader is slow, so a packet that has been decrypted is refused and offered again.
  ready_queue queue({.pool = pool, .latency_mode = latency_mode::fixed, .progressive_output = true});
  ASSERT_TRUE(queue.set_decryption("aes128", queue_key));
  // Plain packets without a time go straight to the output and fill it. The two encrypted ones
  // then become due with no room for them, which brings about the refusal.
  for (std::uint32_t sequence = 0; sequence < ready_queue::min_frames_capacity; ++sequence) {
    ASSERT_TRUE(queue.queueBuffer(numbered(sequence), live).taken);
  }

  const byte_vector payload = bytes_of("more than one block of stream, to be decrypted");
  const delivery kept = due_in(90, pooled(*pool, encrypted_packet(1, from_hex("10"), payload)));
  const byte_vector kept_bytes(kept.packet.bytes().begin(), kept.packet.bytes().end());
  // The address outlives the packet's own handle: `sole` ends with the lambda, so from then on
  // only the delay line holds that buffer and it may be decrypted in place. `kept` is still held
  // by the test, so decrypting it has to work on a copy.
  std::uint8_t* const where = [&] {
    const delivery sole = due_in(90, pooled(*pool, encrypted_packet(2, from_hex("10"), payload)));
    EXPECT_TRUE(queue.queueBuffer(kept, live).taken && queue.queueBuffer(sole, live).taken);
    return sole.packet.data();
  }();
  clock.advance_ms(1);
  EXPECT_EQ(queue.queueBuffer({}, live).error, data_error::none);

  // Each read makes room for one waiting packet, and the empty delivery moves it there. Decrypting
  // it again on this second try would spoil it, because a counter mode cipher applied twice gives
  // back the encrypted text.
  for (int read = 0; read < 2; ++read) {
    EXPECT_TRUE(queue.GetFrame().buffer);
    EXPECT_EQ(queue.queueBuffer({}, live).error, data_error::none);
  }
  for (int read = 2; read < ready_queue::min_frames_capacity; ++read) queue.GetFrame();
  const output_frame from_copy = queue.GetFrame();
  const output_frame in_place = queue.GetFrame();
  EXPECT_TRUE(same_bytes(from_copy.buffer.bytes(), payload));
  EXPECT_TRUE(same_bytes(in_place.buffer.bytes(), payload));
  // The payload lies behind one flag byte and five counter bytes, so the frame begins 6 bytes into
  // the same buffer.
  EXPECT_EQ(in_place.buffer.data(), where + 6);
  EXPECT_TRUE(same_bytes(kept.packet.bytes(), kept_bytes));
}

TEST(ReadyQueue, ReportsAPacketThatCannotBeDecodedAndGoesOnWithTheNextCall) {
  manual_clock clock;
  ready_queue queue({.latency_mode = latency_mode::fixed});
  EXPECT_FALSE(queue.set_decryption("rot13", queue_key));
  // The refused cipher name leaves the queue without a key, so packet 1 cannot be decrypted, and
  // packet 2 is marked as compressed but cannot be expanded. All three fall due together, yet a
  // call stops at the first failure, so packet 3 comes out only with the third call.
  queue.queueBuffer(due_in(1, encrypted_packet(1, from_hex("10"), bytes_of("secret"))), live);
  queue.queueBuffer(due_in(1, media_packet(2, from_hex("08"), from_hex("ff"))), live);
  queue.queueBuffer(due_in(1, numbered(3)), live);
  clock.advance_ms(1);

  EXPECT_EQ(queue.queueBuffer({}, live).error, data_error::data_is_encrypted);
  EXPECT_EQ(queue.queueBuffer({}, live).error, data_error::compression_error);
  EXPECT_THAT(read_all(queue), IsEmpty());
  EXPECT_EQ(queue.queueBuffer({}, live).error, data_error::none);
  EXPECT_THAT(read_all(queue), ElementsAre(3));
}

TEST(ReadyQueue, SurvivesDamagedFlagAreas) {
  ready_queue queue({});
  queue.set_decryption("aes128", queue_key);
  for (const flag_form form : {live, on_demand}) {
    for_each_damaged(from_hex("1b 00 00 c0 00 00 00 00 01 02 03 04 05 47 00"), 300, [&](byte_view bytes) {
      // The error is left open here, but the packet has to count as taken: a source that repeats
      // what is refused would never get past a damaged one.
      EXPECT_TRUE(queue.queueBuffer({.packet = copy_to_buffer(bytes)}, form).taken);
      read_all(queue);
    });
  }
}

TEST(ReadyQueue, StripsTheTwoByteFormExceptFromTheNullDatagram) {
  queue_owner owner;
  ready_queue queue({.handler = &owner, .progressive_output = true, .reader_flag = true});
  // The null datagram has one flag byte even in the two-byte form. Taking 0x47 as a second one
  // would cut the payload and, since its lowest bit is set, report the end of the file.
  queue.queueBuffer(media_packet(delivery::null_datagram_sequence, from_hex("00"), from_hex("47 1f")), on_demand);
  EXPECT_FALSE(queue.end_of_file_seen());
  // In the second flag byte the lowest bit marks the end and the rest is the stream index, so 05
  // means the last packet of stream 2. The end is known as soon as the packet is queued, before it
  // is read.
  queue.queueBuffer(media_packet(1, from_hex("00 05"), from_hex("47 01")), on_demand);
  EXPECT_TRUE(queue.end_of_file_seen());

  const output_frame nulls = queue.GetFrame();
  EXPECT_THAT(nulls.buffer.bytes(), ElementsAre(0x47, 0x1f));
  EXPECT_FALSE(nulls.end_of_file);
  const output_frame last = queue.GetFrame();
  EXPECT_THAT(last.buffer.bytes(), ElementsAre(0x47, 0x01));
  EXPECT_TRUE(last.end_of_file && last.reader_flag);
  EXPECT_THAT(owner.stream_changes, ElementsAre(2));
}

TEST(ReadyQueue, TellsItsOwnerOfTheFirstAndTheLastPacketAndLetsItTakeAny) {
  queue_owner owner;
  ready_queue queue({.handler = &owner});
  queue.expect_last_packet(0);
  EXPECT_EQ(owner.last_packets, 0);
  EXPECT_FALSE(queue.has_output());

  // The second copy of 2 must not announce the last packet again. Packet 3 goes to the owner and
  // not to the reader, but it still counts as seen, so expecting 3 afterwards is answered at once.
  // Frames are announced once, because the output goes from empty to filled only once.
  queue.expect_last_packet(2);
  for (const std::uint32_t sequence : {1, 2, 2}) queue.queueBuffer(numbered(sequence), live);
  EXPECT_EQ(owner.last_packets, 1);
  owner.takes_packets = true;
  queue.queueBuffer(numbered(3), live);
  queue.queueBuffer(numbered(delivery::null_datagram_sequence), live);
  queue.expect_last_packet(3);

  EXPECT_EQ(owner.last_packets, 2);
  EXPECT_EQ(owner.first_ready, 1);
  EXPECT_EQ(owner.frames_available, 1);
  EXPECT_TRUE(queue.has_output());
  EXPECT_THAT(read_all(queue), ElementsAre(1, 2, 2));
}

TEST(ReadyQueue, ALiveOverflowKeepsTheNewerHalfAndMarksTheGapOnce) {
  captured_log log(log_level::warning);
  ready_queue queue({.frames_capacity = 10});
  const buffer_ptr shared = numbered(0).packet;
  // The capacity of 10 is raised to the minimum, so the overflow comes with the 2049th packet. It
  // drops 0 to 1023; the first frame read is then 1024, with 1025 to 2048 still behind it.
  for (std::uint32_t sequence = 0; sequence <= 2048; ++sequence) {
    ASSERT_TRUE(queue.queueBuffer({.packet = shared, .sequence = sequence}, live).taken);
  }
  EXPECT_EQ(log.count("frames_queue::insert OVERFLOW"), 1);

  const output_frame after_gap = queue.GetFrame();
  EXPECT_EQ(after_gap.sequence, 1024);
  EXPECT_EQ(after_gap.remaining, 1024);
  EXPECT_TRUE(after_gap.discontinuity);
  EXPECT_FALSE(queue.GetFrame().discontinuity);
}

TEST(ReadyQueue, OnDemandContentWaitsForASlowReaderAndLosesNothing) {
  for (const latency_mode mode : {latency_mode::dynamic, latency_mode::fixed}) {
    SCOPED_TRACE(latency_mode_name(mode));
    manual_clock clock;
    ready_queue queue({.latency_mode = mode, .progressive_output = true, .max_lateness_ms = 10});
    std::uint16_t expected = 0;
    for (std::uint32_t sequence = 0; sequence < 2500; ++sequence) {
      // Each refusal moves the clock by 20 ms, twice the lateness limit, and still no packet may
      // be dropped as late. One read frees one place, so a refused packet is simply offered again.
      while (!queue.queueBuffer(numbered(sequence, on_demand), on_demand).taken) {
        clock.advance_ms(20);
        ASSERT_EQ(queue.GetFrame().sequence, expected++);
      }
    }
    EXPECT_GT(expected, 400) << "the source was not held up";
    while (expected < 2500) {
      ASSERT_EQ(queue.GetFrame().sequence, expected++);
      queue.queueBuffer({}, on_demand);
    }
  }
}

// A file with no store of its own reaches the reader in the order of its segments, or the download fails.
TEST(ReadyQueue, AFileWithoutAStoreGoesToTheReaderInOrder) {
  struct script {
    const char* name;
    std::optional<std::uint32_t> start;
    std::vector<std::uint32_t> before;
    byte_vector read_first;
    std::int64_t waited_ms = 0;
    std::vector<std::uint32_t> after;
    byte_vector read_then;
    bool fails = false;
  };
  // Each script queues `before`, reads, lets time pass, queues `after` and reads again. A segment
  // that arrives early is held until the gap before it closes, and one that is already held or
  // read is dropped. A gap of 9000 ms is still borne, while after 10001 ms the download fails.
  const script scripts[] = {
      {"a repair that comes before the reader", {}, {0, 1, 3, 4, 2}, {0, 1, 2, 3, 4}, 0, {}, {}},
      {"a repair that the reader waits for", {}, {0, 1, 3}, {0, 1}, 9000, {2, 4}, {2, 3, 4}},
      {"copies", {}, {0, 2, 2, 1, 1}, {0, 1, 2}, 0, {0, 2, 3, 3}, {3}},
      {"the start that the source names", 5, {6}, {}, 0, {5}, {5, 6}},
      {"a repair that never comes", {}, {0, 2}, {0}, 10'001, {}, {}, true},
  };
  for (const script& run : scripts) {
    SCOPED_TRACE(run.name);
    manual_clock clock;
    ready_queue queue({.progressive_output = true, .file_transfer = true});
    queue.set_start_index(run.start);
    bool failed = false;
    const auto queue_all = [&](const std::vector<std::uint32_t>& sequences) {
      for (const std::uint32_t sequence : sequences) queue.queueBuffer(numbered(sequence, on_demand), on_demand);
    };
    queue_all(run.before);
    EXPECT_THAT(read_all(queue), ElementsAreArray(run.read_first));
    clock.advance_ms(run.waited_ms);
    // With no packet coming in, the empty delivery is what lets the queue notice that it has
    // waited too long.
    failed = queue.queueBuffer({}, on_demand).error == data_error::bad_stream_data;
    queue_all(run.after);
    EXPECT_THAT(read_all(queue), ElementsAreArray(run.read_then));
    EXPECT_EQ(failed, run.fails);
  }
}

// A file of 25 bytes in segments of 10, downloaded from byte 5: segment 0 holds 5 bytes, 1 holds 10, and 2 the last 5.
TEST(ReadyQueue, TakesOnlySegmentsOfAFileThatFitTheirPlace) {
  struct segment {
    std::uint32_t sequence;
    std::size_t size;
    bool last = false;
  };
  struct script {
    const char* name;
    segment arrives;
    bool fits;
    std::uint64_t file_size = 25;
  };
  const script scripts[] = {
      {"the first, cut at the front", {0, 5}, true},
      {"a whole one", {1, 10}, true},
      {"the last, with the rest of the file", {2, 5, true}, true},
      {"the last, of a file that has grown since", {2, 7, true}, true, 27},
      {"part of the first", {0, 3}, false},
      {"part of one", {1, 6}, false},
      {"one with bytes of the next", {1, 11}, false},
      {"the last, with part of the rest", {2, 3, true}, false},
  };
  const auto segment_packet = [](const segment& each) {
    return media_packet(each.sequence, byte_vector{0x00, each.last ? std::uint8_t{1} : std::uint8_t{0}},
                        byte_vector(each.size, static_cast<std::uint8_t>(each.sequence)));
  };
  for (const script& run : scripts) {
    SCOPED_TRACE(run.name);
    ready_queue queue({.progressive_output = true, .file_transfer = true, .segment_size = 10, .file_size = 25});
    queue.set_start_index(0);
    queue.set_start_offset(5);
    // This replaces the size from the settings. With 27 bytes the last segment runs from 20 to 27,
    // so 7 bytes fit where 5 did before.
    queue.set_file_size(run.file_size);
    const segment before[] = {{0, 5}, {1, 10}};
    // The segments before the tested one go in first, so that it meets the place it is meant for.
    // Ahead of segment 2 that makes 5 + 10 = 15 bytes, and a segment that does not fit must add
    // nothing to them.
    for (std::uint32_t sequence = 0; sequence < run.arrives.sequence; ++sequence) {
      ASSERT_EQ(queue.queueBuffer(segment_packet(before[sequence]), on_demand).error, data_error::none);
    }

    EXPECT_EQ(queue.queueBuffer(segment_packet(run.arrives), on_demand).error,
              run.fits ? data_error::none : data_error::bad_stream_data);
    const std::size_t bytes_before[] = {0, 5, 15};
    EXPECT_EQ(read_all(queue).size(), bytes_before[run.arrives.sequence] + (run.fits ? run.arrives.size : 0));
  }
}

TEST(ReadyQueue, AFileWithoutAStoreTakesTheRepairThatItsReaderWaitsForWhenFull) {
  ready_queue queue({.progressive_output = true, .file_transfer = true});
  queue.queueBuffer(numbered(0, on_demand), on_demand);
  ASSERT_EQ(queue.GetFrame().sequence, 0);
  std::uint32_t sequence = 2;
  while (queue.queueBuffer(numbered(sequence, on_demand), on_demand).taken) ++sequence;
  EXPECT_FALSE(queue.GetFrame().buffer);

  // The reader waits for 1 and the store is full of what comes after it. If 1 were refused like
  // the others, reader and source would wait for each other for good.
  EXPECT_TRUE(queue.queueBuffer(numbered(1, on_demand), on_demand).taken);
  for (std::uint32_t expected = 1; expected < sequence; ++expected) ASSERT_EQ(queue.GetFrame().sequence, expected);
}

TEST(ReadyQueue, NothingFromBeforeASeekOrResetIsRead) {
  manual_clock clock;
  ready_queue queue({.latency_mode = latency_mode::fixed, .progressive_output = true});
  queue.queueBuffer(numbered(1, on_demand), on_demand);
  // Packet 1 is already in the output and packet 2 still in the delay line, so the seek has to
  // empty both. Moving the clock afterwards would bring 2 out if it were still there.
  queue.queueBuffer(due_in(1, numbered(2, on_demand)), on_demand);
  EXPECT_FALSE(queue.seek(seek_mode::byte_offset, 0));
  clock.advance_ms(1);
  queue.queueBuffer(numbered(3, on_demand), on_demand);
  EXPECT_THAT(read_all(queue), ElementsAre(3));

  queue.queueBuffer(due_in(1, numbered(4, on_demand)), on_demand);
  queue.reset_output();
  clock.advance_ms(1);
  queue.queueBuffer(numbered(5, on_demand), on_demand);
  EXPECT_THAT(read_all(queue), ElementsAre(5));
}

TEST(ReadyQueue, AReaderOnAnotherThreadSeesEveryGapThatAnOverflowMakes) {
  constexpr std::uint16_t last = 40'000;
  for (const bool with_resets : {false, true}) {
    ready_queue queue({});
    const std::jthread producer([&] {
      for (std::uint32_t sequence = 1; sequence <= last; ++sequence) {
        if (with_resets && sequence % 3000 == 0) queue.reset_output();
        queue.queueBuffer(numbered(sequence), live);
      }
    });
    // The pauses let the producer get ahead far enough to overflow. An overflow keeps the newer
    // half and a reset comes before its packet is queued, so the last packet arrives and ends the
    // loop. Gaps made by a reset need no mark, but the sequences still have to rise.
    for (std::uint16_t previous = 0; previous < last;) {
      const output_frame frame = queue.GetFrame();
      if (previous % 256 == 0) sleep_ms(5);
      if (!frame.buffer) continue;
      ASSERT_GT(frame.sequence, previous);
      ASSERT_TRUE(with_resets || frame.discontinuity == (frame.sequence != previous + 1));
      previous = frame.sequence;
    }
  }
}

// The bytes of queue_key in reverse order: the key is well formed, so only the decrypted content
// can show that it does not fit.
const char* const other_key = "0f0e0d0c0b0a09080706050403020100";

byte_vector stream_payload() {
  byte_vector payload(ts_datagram_size);
  for (std::uint8_t* packet : ts_packets(std::span(payload))) ts_write_null_packet(packet);
  ts_write_header(payload.data(), 3, 0x100, false);
  return payload;
}

TEST(ReadyQueue, AKeyThatDoesNotFitEndsTheStreamAndNothingOfItIsDelivered) {
  const byte_vector payload = stream_payload();
  const buffer_ptr compressed = ts_compressor().compress_to_new_buffer(copy_to_buffer(payload));
  ASSERT_TRUE(compressed);
  const std::pair<const char*, byte_view> kinds[] = {{"10", payload}, {"18", compressed.bytes()}};
  for (const auto& [flags, content] : kinds) {
    SCOPED_TRACE(flags);
    queue_owner owner;
    ready_queue queue({.handler = &owner, .transport_stream = true});
    ASSERT_TRUE(queue.set_decryption("aes128", other_key));
    // One packet fewer than it takes to judge the key: they are held without an error. The next
    // one brings the verdict, and the failure stays for the packets after it. Since nothing was
    // released before, neither reader nor owner learns of the stream.
    for (std::uint32_t sequence = 1; sequence < key_check::judged_packets; ++sequence) {
      EXPECT_EQ(queue.queueBuffer(encrypted_packet(sequence, from_hex(flags), content), live).error, data_error::none);
    }
    EXPECT_EQ(queue.queueBuffer(encrypted_packet(8, from_hex(flags), content), live).error,
              data_error::data_is_encrypted);
    EXPECT_EQ(queue.queueBuffer(encrypted_packet(9, from_hex(flags), content), live).error,
              data_error::data_is_encrypted);
    EXPECT_THAT(read_all(queue), IsEmpty());
    EXPECT_EQ(owner.first_ready, 0);
  }
}

std::vector<std::uint16_t> sequences_read(ready_queue& queue) {
  std::vector<std::uint16_t> sequences;
  for (output_frame frame = queue.GetFrame(); frame.buffer; frame = queue.GetFrame()) {
    sequences.push_back(frame.sequence);
  }
  return sequences;
}

TEST(ReadyQueue, ARightKeyGoesOnPastCorruptPacketsAndKeepsTheOrder) {
  const byte_vector payload = stream_payload();
  const byte_vector noise = seeded_bytes(payload.size());
  // A key that fits needs two packets that show it; until then the rest wait, plain ones too.
  const std::uint32_t fitting[] = {3, 6};
  for (const latency_mode mode : {latency_mode::dynamic, latency_mode::fixed}) {
    SCOPED_TRACE(latency_mode_name(mode));
    manual_clock clock;
    ready_queue queue({.latency_mode = mode, .transport_stream = true});
    ASSERT_TRUE(queue.set_decryption("aes128", queue_key));
    // Packets 3 and 6 decrypt to transport stream, and 6 settles that the key fits. Until then the
    // plain packet 4 waits too, or it would overtake 1 and 3. Once the key is accepted noise no
    // longer counts against it, so 7 is delivered like 1 and 5.
    const delivery packets[] = {
        encrypted_packet(1, from_hex("10"), noise),
        encrypted_packet(2, from_hex("18"), bytes_of("cannot expand")),  // dropped
        encrypted_packet(fitting[0], from_hex("10"), payload),
        media_packet(4, from_hex("04"), payload),
        encrypted_packet(5, from_hex("10"), noise),
        encrypted_packet(fitting[1], from_hex("10"), payload),
        encrypted_packet(7, from_hex("10"), noise),
    };
    for (const delivery& packet : packets) {
      EXPECT_EQ(queue.queueBuffer(packet, live).error, data_error::none);
      if (packet.sequence < fitting[1]) {
        EXPECT_THAT(sequences_read(queue), IsEmpty()) << packet.sequence;
      }
    }
    EXPECT_THAT(sequences_read(queue), ElementsAre(1, 3, 4, 5, 6, 7));
  }
}

// Fewer packets than it takes to judge the key, and then nothing for a while, or the end of the content.
TEST(ReadyQueue, AStreamTooShortToJudgeIsJudgedByWhatCameOnceItHasWaited) {
  const byte_vector payload = stream_payload();
  const byte_vector noise = seeded_bytes(payload.size());
  struct short_stream {
    const char* name;
    const char* key;
    std::vector<byte_view> payloads;
    std::vector<std::uint16_t> delivered;  // Empty: the stream fails.
  };
  // After the wait, a stream passes if at least as many packets look right as do not: one of two
  // is enough, one of three is not. A single packet that looks right also passes, although a
  // running stream needs two.
  const short_stream streams[] = {
      {"one packet", queue_key, {payload}, {1}},
      {"a corrupt packet and a sound one", queue_key, {noise, payload}, {1, 2}},
      {"another key", other_key, std::vector<byte_view>(key_check::judged_packets - 1, payload), {}},
      {"fewer sound packets than not", queue_key, {noise, payload, noise}, {}},
  };
  for (const short_stream& stream : streams) {
    SCOPED_TRACE(stream.name);
    manual_clock clock;
    ready_queue queue({.transport_stream = true});
    ASSERT_TRUE(queue.set_decryption("aes128", stream.key));
    std::uint32_t sequence = 0;
    for (const byte_view content : stream.payloads) {
      EXPECT_EQ(queue.queueBuffer(encrypted_packet(++sequence, from_hex("10"), content), live).error, data_error::none);
    }
    // One millisecond short of the limit everything is still held; the next one, with an empty
    // delivery, brings the verdict.
    clock.advance_ms(key_check::max_wait_ms - 1);
    EXPECT_EQ(queue.queueBuffer({}, live).error, data_error::none);
    EXPECT_THAT(sequences_read(queue), IsEmpty());

    clock.advance_ms(1);
    const data_error expected = stream.delivered.empty() ? data_error::data_is_encrypted : data_error::none;
    EXPECT_EQ(queue.queueBuffer({}, live).error, expected);
    EXPECT_EQ(sequences_read(queue), stream.delivered);
  }
}

TEST(ReadyQueue, PacketsHeldForTheKeyWaitForAFullOutput) {
  const byte_vector payload = stream_payload();
  ready_queue queue({.progressive_output = true, .transport_stream = true});
  ASSERT_TRUE(queue.set_decryption("aes128", queue_key));
  constexpr std::uint32_t capacity = ready_queue::min_frames_capacity;
  // No encrypted packet has come yet, so these plain ones are not held back for the key and fill
  // the output.
  for (std::uint32_t sequence = 0; sequence < capacity; ++sequence) {
    ASSERT_TRUE(queue.queueBuffer(numbered(sequence), live).taken);
  }

  for (const std::uint32_t sequence : {capacity, capacity + 1}) {
    EXPECT_TRUE(queue.queueBuffer(encrypted_packet(sequence, from_hex("10"), payload), live).taken);
  }
  const delivery next = encrypted_packet(capacity + 2, from_hex("10"), payload);
  // The second encrypted packet showed that the key fits, but the output has no room, so both are
  // still held. The first two reads make room for one of them each, and only the third leaves a
  // place for `next`. Taking it earlier would break the order.
  EXPECT_FALSE(queue.queueBuffer(next, live).taken) << "those held go first";
  EXPECT_EQ(queue.GetFrame().sequence, 0);
  EXPECT_FALSE(queue.queueBuffer(next, live).taken);
  EXPECT_EQ(queue.GetFrame().sequence, 1);
  EXPECT_FALSE(queue.queueBuffer(next, live).taken);
  EXPECT_EQ(queue.GetFrame().sequence, 2);
  EXPECT_TRUE(queue.queueBuffer(next, live).taken);

  std::vector<std::uint16_t> sequences = sequences_read(queue);
  ASSERT_EQ(sequences.size(), capacity);
  EXPECT_THAT(std::vector(sequences.end() - 3, sequences.end()), ElementsAre(capacity, capacity + 1, capacity + 2));
}

}  // namespace
}  // namespace ulvo::testing
