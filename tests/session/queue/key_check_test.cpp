/*
 * Checks that a wrong decryption key is told from the right one by whether the decoded payloads
 * look like a transport stream. A clip is reshaped, cut into payloads, optionally compressed and
 * then encrypted as a sender would do it. The results go through a whole ready_queue, or through a
 * packet_decoder into a bare key_check. The right key must give back every byte, even on a slow
 * stream, and a wrong key must give an error and no output.
 */
#include "session/queue/key_check.h"

#include <gmock/gmock.h>

#include <random>

#include "queue_fixtures.h"
#include "support/fixtures.h"
#include "support/manual_clock.h"
#include "ts/compression/ts_compressor.h"
#include "ts/packet/ts_header.h"

namespace ulvo::testing {
namespace {

using ::testing::IsEmpty;

constexpr std::size_t datagram_size = 1316;
// Each stream tried is at most 24 × 1316 = 31,584 bytes long, whatever its payload size.
constexpr std::size_t bytes_per_stream = 24 * datagram_size;
// A fixed 12-byte header of RTP version 2 with payload type 33, MPEG transport stream. Its
// sequence number is the same in every payload.
const byte_vector rtp_header = from_hex("802100010000000112345678");

// A transport stream as a sender cuts it into payloads: the n-th stream of a shape starts at `start` + n × `stride`.
struct stream_shape {
  const char* name;
  byte_vector stream;
  std::size_t payload_size = datagram_size;
  std::size_t start = 0;
  // 37 is no multiple of the seven packets in a datagram, so successive streams are cut at
  // different places in the clip's packets.
  std::size_t stride = 37 * ts_packet_size;
  bool rtp = false;
};

std::vector<stream_shape> shapes() {
  const byte_vector whole = reshaped_clip();
  return {
      {.name = "whole packets", .stream = whole},
      {.name = "from any byte", .stream = whole, .start = 100, .stride = 9973},
      {.name = "204-byte packets",
       .stream = reshaped_clip([](std::size_t, byte_vector& packet) { packet.resize(204, 0x5A); }),
       .stride = 37 * 204},
      {.name = "192-byte packets",
       .stream = reshaped_clip([](std::size_t index, byte_vector& packet) {
         // The four bytes go in front of the sync byte, which moves it to offset 4 of each
         // 192-byte packet. The last of them changes with the packet.
         packet.insert(packet.begin(), {0x40, 0x12, 0x34, static_cast<std::uint8_t>(index)});
       }),
       .stride = 37 * 192},
      {.name = "the error flag on the first 60 packets", .stream = flagged_clip([](std::size_t i) { return i < 60; })},
      {.name = "the error flag on one packet in 7", .stream = flagged_clip([](std::size_t i) { return i % 7 == 0; })},
      {.name = "the error flag on one packet in 5", .stream = flagged_clip([](std::size_t i) { return i % 5 == 0; })},
      {.name = "behind an RTP header", .stream = whole, .rtp = true},
      {.name = "behind an RTP header, from any byte", .stream = whole, .start = 100, .stride = 9973, .rtp = true},
      {.name = "one packet a payload", .stream = whole, .payload_size = ts_packet_size},
      {.name = "two packets a payload", .stream = whole, .payload_size = 2 * ts_packet_size},
      {.name = "1000 bytes a payload, from any byte",
       .stream = whole,
       .payload_size = 1000,
       .start = 61,
       .stride = 9973},
  };
}

std::vector<byte_vector> payloads_of(const stream_shape& shape, std::size_t index) {
  std::vector<byte_vector> payloads;
  // Rounds half the stream down to whole strides. With 100,000 bytes and a stride of 6956 that is
  // 7 × 6956 = 48,692, so stream 8 begins where stream 1 does. Wrapping by whole strides keeps the
  // alignment of the shape, and the half left over is room for the payloads read from there.
  const std::size_t starts_within = shape.stream.size() / 2 / shape.stride * shape.stride;
  std::size_t at = shape.start + index * shape.stride % starts_within;
  // The division drops a partial payload: 1316 bytes give 24 payloads, 188 give 168 and 1000 give
  // 31.
  for (std::size_t count = 0; count < bytes_per_stream / shape.payload_size; ++count, at += shape.payload_size) {
    const auto from = shape.stream.begin() + static_cast<std::ptrdiff_t>(at);
    byte_vector payload(from, from + static_cast<std::ptrdiff_t>(shape.payload_size));
    // The RTP header comes on top of the payload size and does not move the place in the stream.
    if (shape.rtp) payload.insert(payload.begin(), rtp_header.begin(), rtp_header.end());
    payloads.push_back(std::move(payload));
  }
  return payloads;
}

// As the sender sends it: compressed where that gains, then enciphered under the counter. `expanded` is what the
// right key gives back: compression makes every null packet the canonical one.
delivery sent(std::uint32_t sequence, std::uint64_t counter, const byte_vector& payload, bool compress,
              byte_vector* expanded = nullptr) {
  // A null buffer means that the payload goes out as it is, either because compression is off or
  // because it gained nothing.
  const buffer_ptr compressed =
      compress ? ts_compressor().compress_to_new_buffer(copy_to_buffer(payload)) : buffer_ptr();
  byte_vector text = compressed ? byte_vector(compressed.bytes().begin(), compressed.bytes().end()) : payload;
  // `expanded` gathers across calls, so one vector can hold the expected output of a whole stream.
  // It is filled from the compressed form and not from the input, as null packets may come back
  // changed.
  if (expanded != nullptr) {
    const buffer_ptr back = compressed ? ts_compressor::decompress_buffer(compressed) : copy_to_buffer(payload);
    expanded->insert(expanded->end(), back.bytes().begin(), back.bytes().end());
  }
  byte_vector iv(16);
  // The counter is written least significant byte first, into both halves of the IV: 0x0102 puts
  // 02 01 at offset 0 and again at offset 8.
  for (std::size_t at = 0; at < media_iv_counter_size; ++at) iv[at] = iv[8 + at] = (counter >> (8 * at)) & 0xFF;
  const auto cipher = encryption::create("aes128", queue_key);
  // Encryption changes `text` in place, so compression has to come before it.
  EXPECT_TRUE(cipher->set_iv(iv) && cipher->encrypt(text));
  // The flag byte tells whether the text is compressed, and the counter follows it in the clear,
  // since the receiver needs it to rebuild the IV.
  const byte_vector flags = joined(from_hex(compressed ? "18" : "10"), std::span(iv).first(media_iv_counter_size));
  return media_packet(sequence, flags, text);
}

// Runs each shape from 40 starting points, with and without compression, and under both keys. The
// payloads are encrypted with `queue_key` each time, and only the key given to the queue differs.
TEST(KeyCheck, TheRightKeyFitsEveryShapeOfStreamAndAnotherNone) {
  constexpr std::size_t starts = 40;
  for (const stream_shape& shape : shapes()) {
    for (const bool compress : {false, true}) {
      SCOPED_TRACE(::testing::Message() << shape.name << (compress ? ", compressed" : ""));
      for (std::size_t start = 0; start < starts; ++start) {
        const std::vector<byte_vector> payloads = payloads_of(shape, start);
        for (const char* key : {queue_key, "0f0e0d0c0b0a09080706050403020100"}) {
          const bool fits = key == queue_key;
          ready_queue queue({.transport_stream = true});
          ASSERT_TRUE(queue.set_decryption("aes128", key));
          data_error error = data_error::none;
          byte_vector expected;
          // The loop ends at the first error, so a wrong key may be found out at any payload of
          // the stream, but no later than its last.
          for (std::uint32_t sequence = 0; sequence < payloads.size() && error == data_error::none; ++sequence) {
            // The counter joins start and sequence so that it does not repeat: start 3, sequence 5
            // gives 3 × 256 + 5 = 773. This needs fewer than 256 payloads a stream, and the most
            // is 168.
            const delivery packet = sent(sequence, start << 8 | sequence, payloads[sequence], compress, &expected);
            error = queue.queueBuffer(packet, flag_form::one_byte).error;
          }
          if (fits) {
            ASSERT_EQ(error, data_error::none) << "start " << start;
            ASSERT_EQ(read_all(queue), expected) << "start " << start;
          } else {
            ASSERT_EQ(error, data_error::data_is_encrypted) << "start " << start;
            // The queue must hold back what it decoded until the key is judged, or noise would
            // already have reached the reader.
            ASSERT_THAT(read_all(queue), IsEmpty());
          }
        }
      }
    }
  }
}

// A slow stream, whose first payloads show too little to judge by before the wait is over: one packet a payload, or
// seven packets of as many PIDs, compressed. What comes next shows the key.
TEST(KeyCheck, ASlowStreamIsNotFailedForPayloadsThatShowTooLittle) {
  // Longer than the check may wait, so the time is over before the second payload comes.
  constexpr std::int64_t gap_ms = key_check::max_wait_ms + 100;
  const auto packet = [](std::uint16_t pid, std::uint8_t counter) {
    byte_vector bytes(ts_packet_size, 0x11);
    bytes[0] = ts_sync_byte;
    bytes[1] = static_cast<std::uint8_t>(pid >> 8);
    bytes[2] = static_cast<std::uint8_t>(pid);
    // 0x10 says that the packet has a payload and no adaptation field. The low four bits are the
    // continuity counter.
    bytes[3] = static_cast<std::uint8_t>(0x10 | counter);
    return bytes;
  };
  // With seven PIDs each one appears once in a payload, so no counter can be seen to advance until
  // the next payload comes.
  for (const std::size_t pids : {std::size_t{1}, ts_packets_per_datagram}) {
    const bool compress = pids > 1;
    SCOPED_TRACE(compress ? "seven PIDs, compressed" : "one packet a payload");
    manual_clock clock;
    ready_queue queue({.transport_stream = true});
    ASSERT_TRUE(queue.set_decryption("aes128", queue_key));
    byte_vector expected;
    for (std::uint32_t sequence = 0; sequence < 4; ++sequence) {
      byte_vector payload;
      for (std::size_t pid = 0; pid < pids; ++pid) {
        // The PIDs run from 0x100 to 0x106 at most, and each takes the sequence as its counter, so
        // that it rises by one from payload to payload.
        const byte_vector one = packet(static_cast<std::uint16_t>(0x100 + pid), static_cast<std::uint8_t>(sequence));
        payload.insert(payload.end(), one.begin(), one.end());
      }
      ASSERT_EQ(queue.queueBuffer(sent(sequence, sequence, payload, compress, &expected), flag_form::one_byte).error,
                data_error::none)
          << sequence;
      clock.advance_ms(gap_ms);
    }
    // An empty delivery lets the queue act on the last gap without giving it another payload.
    ASSERT_EQ(queue.queueBuffer({}, flag_form::one_byte).error, data_error::none);
    EXPECT_EQ(read_all(queue), expected);
  }
}

// A key that does not fit makes noise of every payload, whatever the stream was. The sanitizers' builds, unoptimised,
// run it some fifty times slower, near the time a test may take on a busy machine: they try a tenth of the keys.
TEST(KeyCheck, NoiseOfEveryShapeFailsIt) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr std::size_t trials = 100;
#else
  constexpr std::size_t trials = 1000;
#endif
  // A fixed seed makes the same keys come up in every run, so a failure can be repeated.
  std::mt19937_64 random(27);
  for (const stream_shape& shape : shapes()) {
    for (const bool compress : {false, true}) {
      SCOPED_TRACE(::testing::Message() << shape.name << (compress ? ", compressed" : ""));
      // One stream per shape is enough, as the noise varies with the key and the counter.
      const std::vector<byte_vector> payloads = payloads_of(shape, 0);
      std::size_t streams_taken = 0;
      std::size_t payloads_showing_the_key = 0;
      for (std::size_t trial = 0; trial < trials; ++trial) {
        byte_vector wrong_key(16);
        for (std::uint8_t& byte : wrong_key) byte = static_cast<std::uint8_t>(random());
        // Each trial has a decoder and a check of its own, so nothing learnt from one key carries
        // over to the next.
        packet_decoder decoder(nullptr);
        decoder.set_decryptor(make_aes_encryption(wrong_key));
        key_check check;
        for (std::uint32_t sequence = 0; sequence < payloads.size() && check.is_pending(); ++sequence) {
          // The trial number is part of the counter: trial 2, sequence 1 gives 513.
          const delivery packet = sent(sequence, trial << 8 | sequence, payloads[sequence], compress);
          const media_flags flags = *media_flags::read(packet.packet.bytes(), flag_form::one_byte);
          const packet_decoder::result decoded = decoder.decode(packet.packet, flags);
          const key_check::payload shown = key_check::payload_of(decoded, flags.size(), flags.compressed());
          // This second check sees a single payload, which is stricter than the stream's verdict:
          // no payload of noise may show the key even by itself.
          key_check alone;
          alone.judge(shown, 0);
          if (alone.decide_now() == key_check::verdict::fits) ++payloads_showing_the_key;
          check.judge(shown, 0);
        }
        // `decide_now` asks for a verdict on what has been seen, so a check still pending after
        // the last payload is counted too.
        if (check.decide_now() == key_check::verdict::fits) ++streams_taken;
      }
      EXPECT_EQ(streams_taken, 0u);
      EXPECT_EQ(payloads_showing_the_key, 0u);
    }
  }
}

}  // namespace
}  // namespace ulvo::testing
