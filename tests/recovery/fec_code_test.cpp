/*
 * Checks the two erasure codes, one over 8-bit and one over 16-bit symbols, against fixed bytes,
 * against a slow reference and by round trips. Positions below k stand for the data packets
 * themselves and those from k on for parity, and any k different ones suffice to rebuild the rest.
 * slow_field works out the expected parity independently, by interpolating through the data
 * symbols. The random test erases packets, puts parity in their place and compares what decode
 * writes with what was taken away.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>

#include "recovery/fec/fec_code_rs_quad_16.h"
#include "recovery/fec/fec_code_rs_quarn.h"
#include "recovery/fec/gf8_packets.h"
#include "support/bytes.h"

namespace ulvo::testing {
namespace {

using rows = std::vector<byte_vector>;

// The pointers borrow from the packets, which must outlive them and not be resized meanwhile.
std::vector<const uint8_t*> pointers_to(const rows& packets) {
  std::vector<const uint8_t*> pointers;
  for (const byte_vector& packet : packets) pointers.push_back(packet.data());
  return pointers;
}

// The first packet's length is used for all, so the packets must be equally long.
byte_vector encoded(const fec_code& code, const rows& data, int position) {
  byte_vector packet(data[0].size());
  const auto sources = pointers_to(data);
  EXPECT_EQ(code.encode(std::array{fec_region{packet.size(), sources}}, position, packet.data()), fec_result::ok);
  return packet;
}

// Field arithmetic bit by bit, and Lagrange's formula as the textbook has it.
struct slow_field {
  // Includes the top bit, the one equal to size, so that a single XOR both clears the overflow and
  // reduces: in the field of 256, 0x80 times 2 is 0x100 ^ 0x11D = 0x1D.
  uint32_t polynomial;
  uint32_t size;

  uint32_t times(uint32_t a, uint32_t b) const {
    uint32_t product = 0;
    for (; b != 0; b >>= 1) {
      if (b & 1) product ^= a;
      a <<= 1;
      if (a & size) a ^= polynomial;
    }
    return product;
  }

  // Squares the base while halving the exponent: 2 to the 5th becomes 4 to the 2nd times 2, then
  // 16 times 2.
  uint32_t power(uint32_t base, uint32_t exponent) const {
    return exponent == 0 ? 1 : times(power(times(base, base), exponent / 2), exponent % 2 ? base : 1);
  }

  // Each value is multiplied by a factor that is 1 at its own point and 0 at the others.
  // Subtraction is XOR here, and raising to size - 2 gives the inverse, since a nonzero element
  // raised to size - 1 is 1. The points must differ, as equal ones are skipped.
  uint32_t interpolate(const std::vector<uint32_t>& points, const std::vector<uint32_t>& values, uint32_t at) const {
    uint32_t sum = 0;
    for (size_t i = 0; i < points.size(); ++i) {
      uint32_t term = values[i];
      for (const uint32_t other : points) {
        if (other != points[i]) term = times(times(term, at ^ other), power(points[i] ^ other, size - 2));
      }
      sum ^= term;
    }
    return sum;
  }
};

TEST(FecCode, MatchesKnownVectors) {
  const rows data{from_hex("01020000"), from_hex("0304ffff"), from_hex("05060100")};
  fec_code_rs_quarn eight_bit;
  fec_code_rs_quad_16 sixteen_bit;
  ASSERT_TRUE(eight_bit.init(3, 5) && sixteen_bit.init(3, 5));
  EXPECT_EQ(encoded(eight_bit, data, 1), data[1]);
  EXPECT_EQ(encoded(eight_bit, data, 3), from_hex("092aadab"));
  EXPECT_EQ(encoded(eight_bit, data, 4), from_hex("11d2c1dd"));
  EXPECT_EQ(encoded(sixteen_bit, data, 3), from_hex("4647bac1"));
  EXPECT_EQ(encoded(sixteen_bit, data, 4), from_hex("81ed0200"));
}

TEST(FecCode, EightBitCodeEncodesAndDecodesWholePacketsInPlace) {
  const rows data{from_hex("01020000"), from_hex("0304ffff"), from_hex("05060100")};
  const auto sources = pointers_to(data);
  fec_code_rs_quarn code;
  ASSERT_TRUE(code.init(3, 5));
  // The slots hold positions 2, 4 and 3. Decoding leaves the packets in data order in the same
  // buffers, so data[2] has to move from the first slot to the last while the other two are
  // rebuilt.
  rows received{data[2], byte_vector(4), byte_vector(4)};
  gf8_encode_one(code, sources, 4, received[1]);
  gf8_encode_bytes(code, std::array{fec_region{4, sources}}, 3, received[2].data());
  EXPECT_EQ(received, (rows{data[2], from_hex("11d2c1dd"), from_hex("092aadab")}));

  const std::array slots{received[0].data(), received[1].data(), received[2].data()};
  // Position 5 is outside a code of five. The refusal must leave the buffers as they were, because
  // the next call decodes the same ones.
  EXPECT_FALSE(gf8_decode_one(code, slots, std::array{2, 5, 3}, 4));
  EXPECT_TRUE(gf8_decode_one(code, slots, std::array{2, 4, 3}, 4));
  EXPECT_EQ(received, data);

  ::testing::internal::CaptureStderr();
  gf8_encode_bytes(code, std::array{fec_region{4, sources}}, 5, received[0].data());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Invalid index 5 (max 4)\n");
}

TEST(FecCode, EightBitParityIsLagrangeInterpolation) {
  const slow_field field{0x11D, 256};
  rows data;
  std::vector<uint32_t> points, values;
  for (const uint8_t symbol : from_hex("00 ff 01 80 3c 00 a7")) {
    // Position 0 lies at the point 0 and position i at 2 to the power i - 1. That gives 256
    // different points, the whole field, which is why 256 is the longest code.
    points.push_back(data.empty() ? 0 : field.power(2, static_cast<uint32_t>(data.size() - 1)));
    values.push_back(symbol);
    data.push_back({symbol});
  }
  fec_code_rs_quarn code;
  ASSERT_TRUE(code.init(7, 256));
  for (int position = 7; position < 256; ++position) {
    EXPECT_EQ(encoded(code, data, position)[0], field.interpolate(points, values, field.power(2, position - 1)));
  }
}

TEST(FecCode, SixteenBitParityIsLagrangeInterpolationOfLogarithms) {
  const slow_field field{0x1100B, 65536};
  const auto element = [&](const byte_vector& bytes) {
    const uint32_t symbol = byte_reader(bytes).u16();
    // A nonzero symbol is the exponent of its element, and 0 stands for zero itself. The element 1
    // is therefore written as 0xFFFF, because 2 to the 65,535th is 1. The points are simply the
    // position numbers.
    return symbol == 0 ? 0 : field.power(2, symbol);
  };
  const rows data{from_hex("0000"), from_hex("ffff"), from_hex("0100"), from_hex("feff"), from_hex("3412")};
  std::vector<uint32_t> values;
  std::ranges::transform(data, std::back_inserter(values), element);
  fec_code_rs_quad_16 code;
  ASSERT_TRUE(code.init(5, 4096));
  for (const int position : {5, 6, 7, 8, 255, 256, 2174, 4095}) {
    EXPECT_EQ(element(encoded(code, data, position)), field.interpolate({0, 1, 2, 3, 4}, values, position));
  }
}

void expect_repair_of_random_erasures(fec_code&& code, int k, int m) {
  SCOPED_TRACE(k);
  ASSERT_TRUE(code.init(k, k + m));
  rows data;
  for (int i = 0; i < k; ++i) data.push_back(seeded_bytes(6, i));
  std::vector<int> positions(k);
  std::iota(positions.begin(), positions.end(), 0);
  // Seeding with k makes the same erasures come up on each run.
  std::ranges::shuffle(positions, std::mt19937(k));

  rows received, lost;
  // The first m shuffled positions are the erased ones. The set sorts them, because decode fills
  // its outputs in ascending order of the missing positions, whatever the order of the packets it
  // gets. Needs m <= k.
  for (const int position : std::set(positions.begin(), positions.begin() + m)) lost.push_back(data[position]);
  std::iota(positions.begin(), positions.begin() + m, k);
  for (const int position : positions) received.push_back(encoded(code, data, position));

  // Decoded as two regions, like a length and a payload.
  const auto heads = pointers_to(received);
  auto tails = heads;
  for (const uint8_t*& tail : tails) tail += 2;
  // Both regions land one behind the other in each output, 2 + 4 bytes. The filler shows up any
  // byte that decode fails to write.
  rows rebuilt(m, byte_vector(6, 0xEE));
  std::vector<uint8_t*> outputs;
  for (byte_vector& packet : rebuilt) outputs.push_back(packet.data());
  EXPECT_EQ(code.decode(std::array{fec_region{2, heads}, fec_region{4, tails}}, positions, outputs), fec_result::ok);
  EXPECT_EQ(rebuilt, lost);
}

TEST(FecCode, RebuildsAnyErasuresUpToTheLargestBlock) {
  // 129 + 127 = 256 uses every position of the 8-bit code. With {1, 1} nothing but parity is left,
  // and with {4, 0} there is nothing to rebuild.
  for (const auto& [k, m] : {std::pair{1, 1}, {4, 0}, {10, 10}, {129, 127}}) {
    expect_repair_of_random_erasures(fec_code_rs_quarn(), k, m);
  }
  for (const auto& [k, m] : {std::pair{1, 1}, {4, 0}, {10, 10}, {2048, 127}}) {
    expect_repair_of_random_erasures(fec_code_rs_quad_16(), k, m);
  }
}

TEST(FecCode, RefusesWhatItCannotSolve) {
  const rows data{{1, 2}, {3, 4}};
  const auto sources = pointers_to(data);
  byte_vector first(2), second(2);
  const auto decode = [&](const fec_code& code, std::array<int, 2> positions) {
    return code.decode(std::array{fec_region{2, sources}}, positions, std::array{first.data(), second.data()});
  };

  fec_code_rs_quarn code;
  // Too many positions, fewer positions than data packets, and no data at all. None of these
  // leaves a usable code, so the decode that follows is refused as well.
  EXPECT_FALSE(code.init(200, 257) || code.init(10, 9) || code.init(0, 1));
  EXPECT_EQ(decode(code, {0, 2}), fec_result::unsolvable);
  ASSERT_TRUE(code.init(2, 4));
  EXPECT_EQ(decode(code, {1, 1}), fec_result::repeated_data_position);
  EXPECT_EQ(decode(code, {2, 2}), fec_result::unsolvable);
  EXPECT_EQ(decode(code, {0, 4}), fec_result::unsolvable);

  fec_code_rs_quad_16 wide_code;
  ASSERT_TRUE(wide_code.init(2, 4));
  // Unlike the 8-bit code, this one takes a parity position beyond the length given to init.
  EXPECT_EQ(decode(wide_code, {0, 200}), fec_result::ok);
}

}  // namespace
}  // namespace ulvo::testing
