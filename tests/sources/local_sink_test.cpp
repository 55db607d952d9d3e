/*
 * Packets are built as a delivery would hold them, with the view at the flag area and twelve
 * header bytes in front, and are passed through a local_sink that strips the flags, decrypts and
 * expands. What it does depends on the last set_source_info() and set_decryption() calls, so each
 * test sets the sender first and then decodes. A refused packet shows as an empty payload. The
 * fixture is also the sink's alert listener and collects what is raised and cleared while the
 * manual clock and statistics_tick() move the seconds on.
 */
#include "sources/sinks/local_sink.h"

#include <gmock/gmock.h>

#include "support/bytes.h"
#include "support/manual_clock.h"
#include "ts/compression/ts_compressor.h"

namespace ulvo::testing {
namespace {

using ::testing::ElementsAre;

constexpr std::uint32_t ssrc = 77;

// Made with: openssl enc -aes-192-ctr -K <key> -iv 01020304050000000102030405000000
constexpr std::string_view key_hex = "000102030405060708090a0b0c0d0e0f1011121314151617";
const byte_vector plain_text = bytes_of("twenty bytes of text");
// One flag byte, five bytes for the IV, then the ciphertext. Counter mode adds no padding, so it
// is twenty bytes long like the text.
const byte_vector encrypted = from_hex("10 0102030405 f50c7fcacfd5ff00c5392294733e24f35fd8cd2e");

// The view starts at the flag area, as in a delivery.
buffer_ptr packet_of(byte_view from_flags_on) {
  byte_vector bytes(12, 0xEE);
  bytes.insert(bytes.end(), from_flags_on.begin(), from_flags_on.end());
  buffer_ptr packet = copy_to_buffer(bytes);
  // The header stays in front of the view as headroom, where index 12 is the flag byte; later
  // tests rely on that index.
  packet.set_offset(12);
  return packet;
}

class LocalSink : public ::testing::Test, public sink_alert_listener {
 protected:
  LocalSink() { sink->set_alert_listener(this); }

  buffer_ptr decode(byte_view from_flags_on) { return sink->decode_buffer(packet_of(from_flags_on), ssrc).payload; }

  void on_sink_alert_raised(std::shared_ptr<data_sink>, stream_health alert) override { raised.push_back(alert); }
  void on_sink_alert_cleared(std::shared_ptr<data_sink>, stream_health alert) override { cleared.push_back(alert); }

  manual_clock clock;
  const std::shared_ptr<local_sink> sink = std::make_shared<local_sink>(data_sink_settings{.id = "cam1.main.ts"});
  std::vector<stream_health> raised;
  std::vector<stream_health> cleared;
};

TEST_F(LocalSink, PassesAPlainPacketOfItsSenderWithoutACopy) {
  sink->set_source_info(source_description{}, ssrc, {});
  const buffer_ptr packet = packet_of(from_hex("A1 00 AABB"));
  const decoded_buffer decoded = sink->decode_buffer(packet, ssrc);
  // The payload points into the packet itself, just behind its two flag bytes.
  EXPECT_EQ(decoded.payload.data(), packet.data() + 2);
  EXPECT_TRUE(decoded.marker);
  EXPECT_FALSE(sink->decode_buffer(packet, ssrc + 1).payload);

  EXPECT_TRUE(sink->set_decryption("auto", ""));
  // After this call the five bytes behind the flag byte are skipped although bit 0x10 is not set,
  // and a packet with only four of them is refused.
  EXPECT_TRUE(same_bytes(decode(from_hex("00 0102030405 CC")).bytes(), from_hex("CC")));
  EXPECT_FALSE(decode(from_hex("00 01020304")));
}

TEST_F(LocalSink, DecryptsACopyWithTheLatestKeyAndNeverPassesCiphertext) {
  // An AES key has 16, 24 or 32 bytes, so neither of these can be used. The error lasts only until
  // a plain packet gets through.
  for (const byte_vector& useless_key : {byte_vector{}, byte_vector(17)}) {
    sink->set_source_info(source_description{}, ssrc, useless_key);
    EXPECT_FALSE(decode(encrypted));
    EXPECT_EQ(sink->get_error_code(), data_error::data_is_encrypted);
    EXPECT_TRUE(decode(from_hex("00 47")));
    EXPECT_EQ(sink->get_error_code(), data_error::none);
  }

  sink->set_source_info(source_description{}, ssrc, byte_vector(16));
  // Counter mode has no integrity check, so a wrong key of a valid length goes unnoticed and gives
  // wrong bytes.
  EXPECT_FALSE(same_bytes(decode(encrypted).bytes(), plain_text));
  sink->set_source_info(source_description{}, ssrc, from_hex(key_hex));
  const buffer_ptr packet = packet_of(encrypted);
  const buffer_ptr payload = sink->decode_buffer(packet, ssrc).payload;
  EXPECT_TRUE(same_bytes(payload.bytes(), plain_text));
  // The copy's flag byte went from 0x10 to 0x00, so it no longer claims to be encrypted, while the
  // packet that was passed in keeps its bytes.
  EXPECT_EQ(payload.headroom()[12], 0x00);
  EXPECT_TRUE(same_bytes(packet.bytes(), encrypted));

  EXPECT_TRUE(sink->set_decryption("aes192", key_hex));
  // A key from set_decryption() wins over one from the sender, even when the sender's comes later.
  sink->set_source_info(source_description{}, ssrc, byte_vector(16));
  EXPECT_TRUE(same_bytes(decode(encrypted).bytes(), plain_text));
}

TEST_F(LocalSink, ExpandsOnlyWhatTheSenderCanHaveCompressed) {
  byte_vector stream(1 + 7 * 188, 0xFF);
  stream[0] = media_flag::compressed;
  for (std::size_t start = 1; start < stream.size(); start += 188) {
    std::ranges::copy(from_hex("47 1F FF 10"), stream.begin() + static_cast<std::ptrdiff_t>(start));
  }
  buffer_ptr payload = packet_of(stream);
  // Skips twelve header bytes and the flag byte, so that only the 7 * 188 = 1316 bytes of the
  // stream are compressed.
  payload.set_offset(13);
  const buffer_ptr squeezed = ts_compressor().compress_to_new_buffer(payload);
  byte_vector compressed{media_flag::compressed};
  compressed.insert(compressed.end(), squeezed.bytes().begin(), squeezed.bytes().end());

  // Build 9933 is one too old for its compressed flag to be believed; from 9934 on the same packet
  // is expanded.
  source_description old_sender{.protocol = {.protocol_version = 1}, .sender = {.build = 9933}};
  sink->set_source_info(old_sender, ssrc, {});
  EXPECT_FALSE(decode(compressed));
  ++old_sender.sender.build;
  sink->set_source_info(old_sender, ssrc, from_hex(key_hex));
  const buffer_ptr expanded = decode(compressed);
  ASSERT_TRUE(same_bytes(expanded.bytes(), payload.bytes()));
  EXPECT_EQ(expanded.headroom()[12], 0x00);
  EXPECT_FALSE(decode(std::span(compressed).first(2)));

  for (const byte_vector& valid : {compressed, encrypted}) {
    // Nothing is checked but that the sink survives. The key and the build set above stay in
    // force, so damaged packets reach both the decryption and the expansion.
    for_each_damaged(valid, 500, [&](byte_view damaged) { decode(damaged); });
  }
}

TEST_F(LocalSink, MeasuresTheStreamAndRaisesAlertsAtTheThirdBadSecond) {
  sink->set_source_info(source_description{.info = {.max_bitrate = 16'000}}, ssrc, {});
  const auto pass_seconds = [&](int seconds, int packets_per_second) {
    for (; seconds > 0; --seconds) {
      // The flag byte is not counted: two packets a second are 2000 bytes or 16'000 bits, which is
      // just the maximum and raises nothing.
      for (int packet = 0; packet < packets_per_second; ++packet) decode(byte_vector(1 + 1000));
      clock.advance_ms(1000);
      sink->statistics_tick();
    }
  };
  pass_seconds(3, 2);
  const receive_statistics measured = sink->get_statistics()->receive;
  EXPECT_EQ(std::tuple(measured.packets, measured.bytes, measured.bit_rate, measured.packet_rate),
            std::tuple(6U, 6000U, 16'000U, 2U));

  pass_seconds(2, 0);
  EXPECT_TRUE(raised.empty());
  pass_seconds(1, 0);
  pass_seconds(3, 3);
  EXPECT_THAT(raised, ElementsAre(stream_health::low_bitrate, stream_health::high_bitrate));
  EXPECT_TRUE(cleared.empty());
  // Three good seconds did not clear the low alert, but six do. The high one stays, as 3 * 8000 =
  // 24'000 bits a second is still above the maximum.
  pass_seconds(3, 3);
  EXPECT_THAT(cleared, ElementsAre(stream_health::low_bitrate));

  sink->flush();
  EXPECT_EQ(sink->get_remote_statistics()->connection.bytes, 0U);
}

}  // namespace
}  // namespace ulvo::testing
