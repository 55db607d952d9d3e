#include <gtest/gtest.h>

#include <random>

#include "packets.h"
#include "support/fixtures.h"
#include "ts/compression/run_length.h"
#include "ts/compression/ts_compressor.h"

namespace ulvo::testing {
namespace {

const byte_vector null_packet = packet("47 1FFF 10");

byte_vector repeated(const byte_vector& bytes, int times) {
  return times == 0 ? byte_vector{} : repeated(bytes, times - 1) + bytes;
}

/// Empty when the compressor refuses.
byte_vector compressed(const byte_vector& payload, const byte_vector& headers = {}) {
  return copy_of(ts_compressor().compress_to_new_buffer(buffer_of(payload, headers)).bytes());
}

byte_vector with_canonical_nulls(byte_vector payload) {
  if (!ts_is_packet_aligned(payload)) return payload;
  for (std::uint8_t* bytes : ts_packets(byte_span(payload))) {
    if (ts_get_pid(bytes) == ts_null_pid) std::ranges::copy(null_packet, bytes);
  }
  return payload;
}

TEST(RunLength, WritesAndReadsTheWireFormat) {
  const struct {
    byte_vector plain;
    const char* code;
    std::size_t max_run = 250;
  } vectors[] = {
      {from_hex("101010"), "101010"},
      {byte_vector(5, 0x10), "FFFF0510"},
      {byte_vector(1, 0xFF), "FF"},
      {byte_vector(2, 0xFF), "FFFF00"},
      {byte_vector(3, 0xFF), "FFFF01"},
      {byte_vector(4, 0xFF), "FFFF04FF"},
      {from_hex("FF 0505050505"), "FF FFFF0505"},
      {byte_vector(300, 0), "FFFFFA00 FFFF3200"},
      {byte_vector(11, 0xFF), "FFFF05FF FFFF05FF FF", 5},
  };
  for (const auto& [plain, hex, max_run] : vectors) {
    SCOPED_TRACE(hex);
    const byte_vector code = from_hex(hex);
    byte_vector out(code.size());
    EXPECT_FALSE(rle_encode(plain, byte_span(out).subspan(1), max_run));
    EXPECT_EQ(rle_encode(plain, out, max_run), code.size());
    EXPECT_EQ(out, code);

    out.resize(plain.size());
    EXPECT_EQ(rle_decode(code, out).consumed, code.size());
    EXPECT_EQ(out, plain);
  }
}

TEST(RunLength, ReadsCodesItNeverWritesAndRejectsBrokenOnes) {
  byte_vector out(7);
  EXPECT_EQ(rle_decode(from_hex("FFFF0207 FFFF0308 FFFF"), out).error, rle_error::none);
  EXPECT_EQ(out, from_hex("0707 080808 FFFF"));

  const std::tuple<const char*, std::size_t, rle_error> broken[] = {{"FFFF01", 2, rle_error::output_exhausted},
                                                                    {"FFFFFB00", 187, rle_error::run_too_long},
                                                                    {"FFFF05", 187, rle_error::value_missing},
                                                                    {"FFFFFB00", 300, rle_error::bad_count}};
  for (const auto& [hex, room, error] : broken) {
    out.resize(room);
    EXPECT_EQ(rle_decode(from_hex(hex), out).error, error) << hex;
  }
}

TEST(Compressor, WritesBothSegmentForms) {
  EXPECT_EQ(compressed(repeated(packet("47 1FFF 37 01 00 AB"), 7)), byte_vector(14, 0xFF));
  EXPECT_EQ(compressed(packet("47 0100")), from_hex("0100 FFFFB9FF"));
  EXPECT_EQ(compressed(byte_vector(20, 1)), from_hex("EFFF FFFF1401"));
}

TEST(Compressor, RefusesWhatGainsNothingOrWouldNotComeBack) {
  const byte_vector ends_in_lone_ff = stuffed(from_hex("47 0100") + byte_vector(184, 0));
  const byte_vector refused[] = {
      {},
      from_hex("010203"),
      repeated(null_packet, 8),
      byte_vector(1501, 0),
      packet("47 01FF FF 00"),
      ends_in_lone_ff + packet("47 FF00"),
      packet("47 EFFF 10"),
  };
  for (const byte_vector& payload : refused) EXPECT_EQ(compressed(payload), byte_vector{}) << payload.size();
  EXPECT_EQ(compressed(repeated(null_packet, 7), byte_vector(185)), byte_vector{});
}

TEST(Compressor, WhatItAcceptsExpandsToTheSamePacket) {
  std::mt19937 random(1);
  const byte_vector awkward = from_hex("FF FF FF EF 00 01 1F FA");
  int accepted = 0;
  for (int round = 0; round < 3000; ++round) {
    const bool whole_packets = round % 4 != 0;
    const std::size_t size = whole_packets ? (1 + random() % 7) * ts_packet_size : 1 + random() % 1400;
    byte_vector payload;
    while (payload.size() < size) {
      const bool near_boundary = (payload.size() + 16) % ts_packet_size < 22;
      const std::size_t run = near_boundary ? (random() % 4 == 0 ? 6 : 1) : 1 + random() % 16;
      payload.insert(payload.end(), run, awkward[random() % awkward.size()]);
    }
    payload.resize(size);
    if (whole_packets) std::ranges::for_each(ts_packets(byte_span(payload)), ts_set_sync_byte);

    const byte_vector headers = seeded_bytes(random() % 40);
    const buffer_ptr small = ts_compressor(round % 3 == 0).compress_to_new_buffer(buffer_of(payload, headers));
    if (!small) continue;
    ++accepted;
    std::ranges::copy(headers, small.headroom().begin());
    const buffer_ptr expanded = ts_compressor::decompress_buffer(small);
    ASSERT_TRUE(same_bytes(expanded.bytes(), with_canonical_nulls(payload))) << "round " << round;
    ASSERT_TRUE(same_bytes(expanded.headroom(), headers));
  }
  EXPECT_GT(accepted, 1500);
}

TEST(Compressor, ExpandsSegmentsThatLieBackToBack) {
  const byte_vector stream = clip();
  const byte_vector first = copy_of(byte_view(stream).first(ts_datagram_size));
  const byte_vector segments = compressed(first) + from_hex("FFFF");

  std::size_t consumed = 0;
  EXPECT_TRUE(same_bytes(ts_compressor::decompress_to_new_buffer(segments, 12, consumed).bytes(), first));
  EXPECT_EQ(consumed, segments.size() - 2);

  for (const byte_vector& valid : {segments, compressed(byte_vector(1400, 3))}) {
    for_each_damaged(valid, 500, [&](byte_view damaged) {
      if (ts_compressor::decompress_to_new_buffer(damaged, 184, consumed)) {
        EXPECT_LE(consumed, damaged.size());
      }
    });
  }
}

TEST(Compressor, FailsWhereTheOutputCannotHoldTheSegment) {
  std::size_t consumed = 0;
  buffer_ptr pool_sized = make_buffer(1452);
  EXPECT_TRUE(ts_compressor::decompress(byte_vector(14, 0xFF), 136, consumed, pool_sized));
  EXPECT_FALSE(ts_compressor::decompress(byte_vector(14, 0xFF), 137, consumed, pool_sized));
  EXPECT_FALSE(ts_compressor::decompress(byte_vector(14, 0xFF), 1453, consumed, pool_sized));
  EXPECT_FALSE(ts_compressor::decompress(from_hex("EFFF") + byte_vector(1453, 1), 0, consumed, pool_sized));
  EXPECT_FALSE(ts_compressor::decompress(from_hex("0100 FFFFB8FF"), 0, consumed, pool_sized));

  buffer_ptr tiny = make_buffer(5);
  EXPECT_FALSE(ts_compressor().compress(buffer_of(packet("47 0100")), tiny));
}

TEST(Compressor, RestsWhileItDoesNotHelpAndResumesWhenItDoes) {
  const buffer_ptr noise = buffer_of(from_hex("47 0100") + seeded_bytes(185));
  const buffer_ptr stuffing = buffer_of(packet("47 0100"));
  ts_compressor compressor;
  buffer_ptr out = make_buffer(1500);
  const auto successes = [&](const buffer_ptr& in, int calls) {
    int count = 0;
    while (calls-- > 0) count += compressor.compress(in, out);
    return count;
  };

  successes(noise, 99);
  EXPECT_TRUE(compressor.helps());
  successes(noise, 1);
  EXPECT_EQ(successes(buffer_of(null_packet), 5), 5);
  EXPECT_EQ(successes(stuffing, 101 * 100), 100);
  EXPECT_EQ(successes(stuffing, 5), 5);
}

}  // namespace
}  // namespace ulvo::testing
