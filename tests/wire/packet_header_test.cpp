/*
 * Checks 12-byte packet headers byte by byte. Control headers are written and read whole, while
 * media headers are edited in place by setters whose fields share bytes, so the tests start from
 * filled buffers to expose disturbed neighbours. The payload type is set before the SSRC because
 * it decides how many SSRC bytes are written.
 */
#include "wire/packet_header.h"

#include <gtest/gtest.h>

#include <string>

#include "support/bytes.h"

namespace ulvo::testing {
namespace {

TEST(PacketHeader, ControlHeaderReplacesWhateverTheBufferHeld) {
  byte_vector packet(13, 0xFF);
  // The request id keeps 31 bits, so 0x80000005 is stored little-endian as 05000000; the
  // thirteenth byte lies past the header and stays FF.
  control_header{.type = control_type::reliable_request, .request_id = 0x8000'0005, .ssrc = 0xA1B2C3D4}.write(packet);
  EXPECT_TRUE(same_bytes(packet, from_hex("00 60 0100 05000000 D4C3B2A1 FF")));

  const auto header = control_header::read(from_hex("00 63 0400 01020384 D4C3B2A1"));
  EXPECT_TRUE(header.encrypted);
  EXPECT_EQ(header.type, control_type::single_reply);
  EXPECT_EQ(header.request_id, 0x04030201U);
  EXPECT_EQ(header.ssrc, 0xA1B2C3D4U);
}

TEST(PacketHeader, EachSetterTouchesOnlyItsOwnBits) {
  using namespace packet_header;
  const struct {
    void (*set)(byte_span);
    const char* over_zeros;
    const char* over_ones;
  } cases[] = {
      {[](byte_span p) { set_payload_type(p, packet_type::data); }, "00 56 0000 00000000 00000000",
       "FF D6 FFFF FFFFFFFF FFFFFFFF"},
      {[](byte_span p) { set_value31(p, 0x8000'0001); }, "00 00 0000 01000000 00000000",
       "FF FF FFFF 01000080 FFFFFFFF"},
      {[](byte_span p) { set_seq20(p, 0xFABCDE); }, "00 00 DEBC 00000000 00005000", "FF FF DEBC FFFFFFFF FFFF57FF"},
      {[](byte_span p) { set_block10(p, 0x1A5); }, "A5 80 0000 00000000 00000000", "A5 FF FFFF FFFFFF7F FFFFFFFF"},
      {[](byte_span p) { set_block10(p, 0x25A); }, "5A 00 0000 00000080 00000000", "5A 7F FFFF FFFFFFFF FFFFFFFF"},
  };
  for (const auto& [set, over_zeros, over_ones] : cases) {
    // Zeros show which bits a setter sets, ones which it clears. For seq20, 0xFABCDE loses its top
    // F: BCDE goes to bytes 2 and 3, and A, shifted left by 3, makes 0x50 in byte 10. Over ones
    // that byte becomes 0x57: the low three bits survive and the top bit is cleared.
    byte_vector zeros(size, 0x00);
    byte_vector ones(size, 0xFF);
    set(zeros);
    set(ones);
    EXPECT_TRUE(same_bytes(zeros, from_hex(over_zeros))) << over_zeros;
    EXPECT_TRUE(same_bytes(ones, from_hex(over_ones))) << over_ones;
  }
}

TEST(PacketHeader, ReadsAMediaHeaderOfTheTwentyBitForm) {
  const byte_vector packet = from_hex("A5 65 DEBC 01020384 3412 D5 77");
  EXPECT_EQ(packet_header::payload_type(packet), packet_type::bonded_data);
  EXPECT_EQ(packet_header::seq20(packet), 0xABCDEU);
  EXPECT_EQ(packet_header::value31(packet), 0x04030201U);
  // The low eight bits are byte 0 (A5), bit 8 is the top bit of byte 1 (65, clear) and bit 9 that
  // of byte 7 (84, set).
  EXPECT_EQ(packet_header::block10(packet), 0x2A5);
  EXPECT_EQ(packet_header::bits3(packet), 5);
  EXPECT_EQ(packet_header::ssrc(packet), 0x1234U);
  EXPECT_TRUE(packet_header::ssrc16_equals(packet, 0xFFFF1234));
  EXPECT_FALSE(packet_header::ssrc16_equals(packet, 0x77D51235));
}

TEST(PacketHeader, ThePayloadTypeDecidesHowMuchOfTheSsrcIsWritten) {
  for (const char letter : std::string("efpqVXa")) {
    byte_vector packet(packet_header::size, 0xEE);
    packet_header::set_payload_type(packet, static_cast<packet_type>(letter));
    packet_header::set_ssrc(packet, 0x04030201);
    // Short forms store only the low 16 bits, which leaves byte 10 free for seq20 and bits3.
    const bool short_form = std::string("efpq").find(letter) != std::string::npos;
    EXPECT_TRUE(same_bytes(byte_view(packet).last(4), from_hex(short_form ? "0102EEEE" : "01020304"))) << letter;
  }
}

TEST(PacketType, GroupsHoldExactlyTheirLetters) {
  const auto members = [](bool (*is_member)(packet_type)) {
    std::string letters;
    // A payload type has seven bits, so 128 values cover them all, and members come out in
    // ascending order.
    for (int type = 0; type < 128; ++type) {
      if (is_member(static_cast<packet_type>(type))) letters += static_cast<char>(type);
    }
    return letters;
  };
  EXPECT_EQ(members(is_control), "`c");
  EXPECT_EQ(members(live_header_type_is_V_e_p), "Vep");
  EXPECT_EQ(members(live_header_type_is_e_f), "ef");
  EXPECT_EQ(members(live_header_type_is_X_or_q), "Xq");
  EXPECT_EQ(members(live_header_type_is_b), "b");
  EXPECT_EQ(members(live_header_type_is_fec), "\3TU");
  EXPECT_EQ(members(live_header_type_in_T_to_q), "TUVWXYZ[\\]^_`abcdefghijklmnopq");
}

}  // namespace
}  // namespace ulvo::testing
