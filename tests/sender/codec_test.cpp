/*
 * Checks the test sender's building blocks one by one against fixed bytes and numbers: packet
 * headers, parity, the choice of FEC block size, payload compression, key agreement and the scan
 * of a clip. Most tests are tables of input and expected output, so a new case is a new row.
 */
#include <gtest/gtest.h>

#include "support/bytes.h"
#include "support/fixtures.h"
#include "support/sender/codec/compression.h"
#include "support/sender/codec/packet_header.h"
#include "support/sender/codec/reed_solomon.h"
#include "support/sender/crypto/key_agreement.h"
#include "support/sender/media/parity_encoder.h"
#include "support/sender/media/transport_stream.h"

namespace ulvo::testing::sending {
namespace {

TEST(SenderCodec, PutsEveryHeaderBitInItsPlace) {
  // Sequence numbers are split or cut to fit. 0x1ABCD keeps its low 16 bits, sent as cdab, while
  // block 0x305 puts 05 in the first byte. The wide 0xABCDE sends debc and stores its top digit as
  // 0xA << 3 = 0x50 in the last word, where only 0x3344 of the ssrc remains.
  const std::pair<packet_header, const char*> cases[] = {
      {{.type = packet_type::control, .sequence = 1, .timestamp = 5, .ssrc = 0x11223344},
       "00 60 0100 05000000 44332211"},
      {{.sequence = 0x1ABCD, .timestamp = 0x80000001, .ssrc = 0x11223344, .fec_block = 0x305},
       "05 d6 cdab 01000080 44332211"},
      {{.type = packet_type::wide_data, .sequence = 0xABCDE, .timestamp = 2, .ssrc = 0x11223344},
       "00 70 debc 02000000 44335000"},
      {{.type = packet_type::on_demand_data, .sequence = 0xFF125634, .ssrc = 0x80223344, .on_demand = true},
       "12 e1 3456 00000080 443322bf"},
  };
  for (const auto& [header, bytes] : cases) EXPECT_EQ(with_header(header, {}), from_hex(bytes)) << bytes;

  octets parity(packet_header_size);
  write_header(parity_header{'T', 773, 0xFFFA, 0x10005, 131, 5, 7}, parity);
  EXPECT_EQ(parity, from_hex("05 d4 faff 0500 07 0b 07000000"));
}

TEST(SenderCodec, ParityMatchesTheKnownVectors) {
  const std::vector rows{from_hex("01020000"), from_hex("0304ffff"), from_hex("05060100")};
  // Both codes get the same rows and must give different parity, so a mix-up of the two would
  // show.
  EXPECT_EQ(parity_rows(sender_fec_code::gf8, rows, 2), (std::vector{from_hex("092aadab"), from_hex("11d2c1dd")}));
  EXPECT_EQ(parity_rows(sender_fec_code::gf16, rows, 2), (std::vector{from_hex("4647bac1"), from_hex("81ed0200")}));
}

// The polynomial through one point is constant, so the parity shows the row itself.
TEST(SenderCodec, ParityCoversTheLengthAndTheWholePaddedPacket) {
  parity_encoder encoder({sender_fec_code::gf16, 1, 1});
  const packet_header header{.sequence = 9, .timestamp = 1, .ssrc = 7};
  // One byte of payload makes a packet of 13 bytes. The row after the parity header is therefore
  // 0d00, the packet itself and one zero of padding.
  encoder.add(header, with_header(header, from_hex("04")));
  EXPECT_EQ(encoder.close_block(),
            std::vector<octets>(1, from_hex("00540900 09000002 07000000  0d00 00560900 01000000 07000000 04 00")));
  EXPECT_EQ(encoder.block_number(), 1u);
}

// At 2632 kbit/s a span of 200 ms holds 50 payloads of 1316 bytes.
TEST(SenderCodec, GrantsTheAskedParityInBlocksThatTheCodeCanHold) {
  constexpr std::uint64_t bitrate = 2'632'000;
  const auto asked = [](std::uint32_t percent, std::uint32_t block_ms, sender_fec_code code) {
    return seen_fec{
        .enabled = true, .overhead_percent = percent, .block_ms = block_ms, .code = static_cast<char>(code)};
  };
  // Own settings win over the wish, and a wish that is not enabled gets nothing. Parity is rounded
  // up and is at least 1: 10 % of 50 is 5. It stops at 127, so 300 % allows 42 data packets with
  // 126, as 43 would need 129. A gf8 block holds 255 in all: 200 + 100 shrinks to 170 + 85.
  const std::tuple<sender_fec, seen_fec, sender_fec> cases[] = {
      {{sender_fec_code::gf8, 20, 4}, asked(50, 200, sender_fec_code::gf16), {sender_fec_code::gf8, 20, 4}},
      {{}, {.overhead_percent = 50, .block_ms = 200}, {}},
      {{}, asked(10, 200, sender_fec_code::gf16), {sender_fec_code::gf16, 50, 5}},
      {{}, asked(11, 400, sender_fec_code::gf16), {sender_fec_code::gf16, 100, 11}},
      {{}, asked(300, 200, sender_fec_code::gf16), {sender_fec_code::gf16, 42, 126}},
      {{}, asked(50, 800, sender_fec_code::gf8), {sender_fec_code::gf8, 170, 85}},
      {{}, asked(10, 1, sender_fec_code::gf8), {sender_fec_code::gf8, 1, 1}},
      {{}, asked(100'000, 200, sender_fec_code::gf16), {sender_fec_code::gf16, 1, 127}},
  };
  for (const auto& [own, wish, granted] : cases) {
    const sender_fec result = granted_fec(own, wish, bitrate, 1316);
    EXPECT_EQ(std::tie(result.code, result.data_packets, result.parity_packets),
              std::tie(granted.code, granted.data_packets, granted.parity_packets))
        << wish.overhead_percent << " % of " << wish.block_ms << " ms";
  }
}

octets ts_packet(const char* start) {
  octets packet = from_hex(start);
  packet.resize(ts_packet_size, 0xFF);
  return packet;
}

TEST(SenderCodec, CompressesOnlyWhatExpandsToTheSameBytes) {
  // After the mark efff, a run is ffff, count, value, with at most 250 to a run: 300 zeros become
  // 250 (fa) and 50 (32). Two ff bytes in the data are written ffff00 and three ffff01, so they
  // cannot pass for a run. A transport packet drops its 47, and a null packet shrinks to ffff, but
  // only with 10 as its fourth byte. An empty string means that compression was declined.
  const std::pair<octets, const char*> cases[] = {
      {octets(300, 0), "efff fffffa00 ffff3200"},
      {from_hex("ff 0505050505050505050505 ffff 01 ffffff 0202"), "efff ff ffff0b05 ffff00 01 ffff01 0202"},
      {ts_packet("47 1fff 10"), "ffff"},
      {ts_packet("47 0100"), "0100 ffffb9ff"},
      {ts_packet("47 1fff 13"), ""},
      {ts_packet("47 01ff ff 00"), ""},
      {from_hex("010203"), ""},
  };
  for (const auto& [payload, expected] : cases) {
    octets code;
    EXPECT_EQ(compress_payload(payload, code) ? code : octets{}, from_hex(expected)) << expected;
  }
}

TEST(SenderCodec, SecretWithALeadingZeroIsPaddedAtItsEnd) {
  for (const auto& [group, size] : {std::pair{key_group::control, 128u}, {key_group::content, 32u}}) {
    const key_agreement client(group);
    key_agreement server(group);
    // By chance only about one secret in 256 starts with a zero byte, so the server's key is
    // chosen to force one.
    server.force_leading_zero(client.public_key());
    const octets secret = client.secret(server.public_key()).value();
    EXPECT_EQ(server.secret(client.public_key()), secret);
    ASSERT_EQ(secret.size(), size);
    // The zero has moved from the front to the back: it is dropped as a leading digit, and the
    // secret is then filled up to its full size.
    EXPECT_NE(secret.front(), 0);
    EXPECT_EQ(secret.back(), 0);
    // A peer key of the single byte 1 gives no secret at all.
    EXPECT_FALSE(server.secret({1}));
  }
}

TEST(SenderCodec, FindsTheBitrateAndKeyFramesOfAClip) {
  EXPECT_NEAR(static_cast<double>(measure_bitrate(clip()).value()), 2'000'000, 200);
  const std::vector<key_frame> frames = find_key_frames(clip());
  ASSERT_EQ(frames.size(), 2u);
  // The two key frames lie exactly one second apart.
  EXPECT_EQ(frames[1].pts - frames[0].pts, ticks_per_second);
}

}  // namespace
}  // namespace ulvo::testing::sending
