/*
 * Checks RTP header decoding, in-place edits, and the header size and payload offset worked out
 * from a datagram, then the first-byte test for DTLS records. Many inputs are a few leading bytes,
 * zero-filled to a chosen length, because that length decides whether a header or payload is
 * accepted.
 */
#include "wire/rtp_header.h"

#include <gtest/gtest.h>

#include "support/bytes.h"
#include "wire/dtls_record.h"

namespace ulvo::testing {
namespace {

byte_vector datagram(std::string_view start, std::size_t size) {
  byte_vector bytes = from_hex(start);
  bytes.resize(size);
  return bytes;
}

TEST(RtpHeader, DecodesAndEditsBigEndianFields) {
  byte_vector packet = from_hex("A3 A1 FFFE 0A0B0C0D 01020304");
  const RTP_header header(packet);
  EXPECT_EQ(header.version, 2);
  EXPECT_TRUE(header.padding);
  EXPECT_FALSE(header.extension);
  EXPECT_EQ(header.csrc_count, 3);
  EXPECT_TRUE(header.marker);
  EXPECT_EQ(header.payload_type, 33);
  EXPECT_EQ(header.sequence, 65534);
  EXPECT_EQ(header.timestamp, 0x0A0B0C0DU);
  EXPECT_EQ(header.ssrc, 16909060U);

  live_header_write_seq(packet, 0x1234);
  live_header_write_timestamp(packet, 0x56789ABC);
  // Sets bit 3 of the second byte, turning A1 into A9, and keeps the marker bit.
  live_header_set_flag8(packet);
  EXPECT_TRUE(same_bytes(packet, from_hex("A3 A9 1234 56789ABC 01020304")));
  EXPECT_EQ(rtp_get_seq(packet), 0x1234);
  EXPECT_EQ(rtp_get_timestamp(packet), 0x56789ABCU);
  EXPECT_EQ(rtp_get_ssrc(packet), 0x01020304U);
}

TEST(RtpHeader, SizeCountsCsrcsAndExtensionAndMustFitTheDatagram) {
  // The size is 12, plus 4 per CSRC, plus 4 and four times the word count for an extension; the
  // last row gives 12 + 4 + 4 + 256 * 4 = 1044.
  const struct {
    const char* start;
    std::uint32_t size;
  } headers[] = {
      {"80", 12},
      {"82", 20},
      {"90 21 0000 00000000 00000000 BEDE 0003", 28},
      {"91 21 0000 00000000 00000000 FFFFFFFF BEDE 0100", 1044},
  };
  for (const auto& [start, size] : headers) {
    EXPECT_EQ(rtp_header_size(datagram(start, size)), size) << start;
    EXPECT_EQ(rtp_header_size(datagram(start, size + 100)), size) << start;
    for (std::size_t cut = 0; cut < size; ++cut) EXPECT_EQ(rtp_header_size(datagram(start, cut)), std::nullopt) << cut;
  }
}

// The payload must be a nonzero multiple of 188 bytes, as in 1328 - 12 = 7 * 188; otherwise the
// offset is 0. In the last case the header needs 16 + 94 * 4 = 392 bytes but the datagram has 204,
// a shortfall of exactly 188.
TEST(RtpHeader, FindsThePayloadOnlyWhenItIsWholeTransportStreamPackets) {
  EXPECT_EQ(rtp_ts_payload_offset(datagram("80 21", 1328)), 12U);
  EXPECT_EQ(rtp_ts_payload_offset(datagram("A1 A1", 1332)), 16U);  // Padding and marker do not matter.
  EXPECT_EQ(rtp_ts_payload_offset(datagram("47 21", 200)), 0U);
  EXPECT_EQ(rtp_ts_payload_offset(datagram("80 60", 1328)), 0U);
  EXPECT_EQ(rtp_ts_payload_offset(datagram("80 21", 1329)), 0U);
  EXPECT_EQ(rtp_ts_payload_offset(datagram("80 21", 12)), 0U);
  // The extension ends exactly one transport-stream packet beyond the datagram.
  EXPECT_EQ(rtp_ts_payload_offset(datagram("90 21 0000 00000000 00000000 BEDE 005E", 204)), 0U);
}

TEST(DtlsRecord, IsToldByItsFirstByte) {
  for (const char* start : {"14", "16", "17"}) EXPECT_TRUE(is_dtls_record(from_hex(start))) << start;
  // 13 and 18 lie just outside the accepted values, 80 starts an RTP version 2 packet, and an
  // empty datagram has no first byte to test.
  for (const char* start : {"", "00", "13", "18", "80"}) EXPECT_FALSE(is_dtls_record(from_hex(start))) << start;
}

}  // namespace
}  // namespace ulvo::testing
