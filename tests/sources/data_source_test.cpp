// The source base, the flag area and the stream clock.
#include <gmock/gmock.h>

#include "foundation/time/clock.h"
#include "plain_source.h"
#include "recording_owner.h"
#include "sources/clock_source.h"
#include "support/manual_clock.h"

namespace ulvo::testing {
namespace {

// The limit itself is still accepted, and one tick past it in either time is enough for a drop. A
// drop returns true like a delivery, so callers learn of it from future_drops() only.
TEST(DataSource, DropsWhatIsDueMoreThanTwoMinutesAhead) {
  const manual_clock clock;
  recording_owner owner;
  plain_source source({.name = "plain", .data_handler = &owner});
  const buffer_ptr packet = copy_to_buffer(seeded_bytes(100));
  // Two minutes at 90 kHz are 120 * 90'000 = 10'800'000 ticks. The manual clock stands still, so
  // the limit stays exact for all three deliveries.
  const std::int64_t limit = now_90khz() + 10'800'000;

  EXPECT_TRUE(source.deliver_data({.packet = packet, .increasing_send_time = limit, .max_send_time = limit}));
  EXPECT_TRUE(source.deliver_data({.packet = packet, .increasing_send_time = limit + 1}));
  EXPECT_TRUE(source.deliver_data({.packet = packet, .increasing_send_time = limit, .max_send_time = limit + 1}));
  EXPECT_EQ(owner.deliveries.size(), 1U);
  EXPECT_EQ(source.future_drops(), 2U);
  EXPECT_EQ(source.get_delivered_bytes(), 100U);
}

TEST(DataSource, RoundsItsUptimeAndCountsItsInstances) {
  manual_clock clock;
  // The count is static and shared by all sources in the process, so the test compares it with its
  // earlier value instead of a fixed number.
  const std::int64_t before = data_source::live_instances();
  {
    plain_source source({.name = "plain"});
    EXPECT_EQ(data_source::live_instances(), before + 1);
    // Uptime is rounded to the nearest second: 1499 ms give 1, 1500 ms give 2.
    clock.advance_ms(1499);
    EXPECT_EQ(source.get_uptime(), 1);
    clock.advance_ms(1);
    EXPECT_EQ(source.get_uptime(), 2);
    source.clear_start_time();
    EXPECT_EQ(source.get_uptime(), 0);
  }
  EXPECT_EQ(data_source::live_instances(), before);
}

TEST(SourceType, HasItsThreeNames) {
  const auto names = [](int number) {
    const auto type = static_cast<source_type>(number);
    return std::tuple(data_source_source_type_name(type), data_source_source_type_display_name(type),
                      data_source_network_type_name(type));
  };
  EXPECT_EQ(names(0), std::tuple("unknown", "Ulvo", "ulvo"));
  EXPECT_EQ(names(10), std::tuple("rtp", "RTP", "udp_rtp"));
  EXPECT_EQ(names(34), std::tuple("rist_mp_push", "RIST(main)", "ulvo"));
  // A number without a name reads "unknown" just as 0 does, but its display name is empty.
  EXPECT_EQ(names(32), std::tuple("unknown", "", "ulvo"));
}

TEST(MediaFlags, FindThePayloadOrRefuseAShortPacket) {
  // Each packet is a flag area with nothing behind it, so its length is the expected size; the
  // last is 1 + 2 + 1 + 2 + 5 = 11 bytes.
  const std::pair<std::string_view, std::size_t> areas[] = {
      {"00", 1}, {"01 2F", 2}, {"15 00 0102030405", 7}, {"03 0000 C0 000000", 7}, {"13 0000 80 0000 0102030405", 11}};
  for (const auto& [hex, size] : areas) {
    SCOPED_TRACE(hex);
    byte_vector packet = from_hex(hex);
    EXPECT_EQ(media_flags::read(packet).value().size(), size);
    EXPECT_FALSE(media_flags::read(byte_span(packet).first(size - 1)));
    // The two-byte form needs one byte more than these packets have. The zero appended below
    // supplies it, and the area grows by one.
    EXPECT_FALSE(media_flags::read(packet, flag_form::two_byte));
    packet.push_back(0);
    EXPECT_EQ(media_flags::read(packet, flag_form::two_byte).value().size(), size + 1);
  }
}

TEST(MediaFlags, ReadTheSecondByteOnlyWhereThereIsOne) {
  byte_vector packet = from_hex("00 05");
  EXPECT_FALSE(media_flags::read(packet)->byte1_flag());
  EXPECT_TRUE(media_flags::read(packet, flag_form::two_byte)->byte1_flag());
  // 0x05 is 2 * 2 + 1: the lowest bit is the flag, the bits above it are the index.
  EXPECT_EQ(media_flags::read(packet, flag_form::two_byte)->stream_index(), 2);
  EXPECT_TRUE(same_bytes(media_iv(from_hex("0102030405")), from_hex("01020304050000000102030405000000")));
}

TEST(MediaFlags, AreFoundInEachLayoutOfAProgressivePacket) {
  const byte_vector packet = from_hex("000000000000000000000000 04 01 AABB");
  // The split falls before the twelve header bytes, right behind them, or behind the two flag
  // bytes, so the flag area is found in either buffer.
  for (const std::size_t front : {0, 12, 14}) {
    const buffer_ptr header = copy_to_buffer(byte_view(packet).first(front));
    const buffer_ptr data = copy_to_buffer(byte_view(packet).subspan(front));
    const auto view = locate_progressive_packet(header, data).value();
    EXPECT_TRUE(same_bytes(view.flag_area, from_hex("04 01"))) << front;
    EXPECT_TRUE(same_bytes(view.payload, from_hex("AABB"))) << front;
  }
}

class StreamClock : public ::testing::Test, public clock_source_handler {
 protected:
  void on_clock_synced() override { ++syncs; }

  // A packet that was stamped `delay_ms` ago; the result is how late the clock takes it to be.
  std::int32_t arrives(std::int64_t delay_ms) {
    time.advance_ms(20);
    const auto stamp = static_cast<std::uint32_t>(now_90khz() + sender_offset - delay_ms * 90) & 0x7FFF'FFFF;
    // Timestamps have 31 bits. The shift moves their top bit into the sign, so a difference of
    // 0x7FFF'FFA6 becomes -180, then -90 ticks, then -1 ms.
    return static_cast<std::int32_t>((clock.put(stamp).stream_time - stamp) << 1) / 2 / 90;
  }

  // This must stay the first member, because the initialiser of sender_offset already reads the
  // time.
  manual_clock time;
  std::int64_t sender_offset = 0x7FFF'FFFF - now_90khz() - 90'000;  // The timestamps wrap after a second.
  clock_source clock{this};
  int syncs = 0;
};

TEST_F(StreamClock, MeasuresAgainstTheFastestPacketsAcrossTheWrap) {
  for (int i = 0; i < 10; ++i) arrives(30);
  EXPECT_EQ(syncs, 1);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(arrives(30 + i % 7 * 10), i % 7 * 10);

  // A faster path is taken up gradually, so that the output does not jump.
  for (int i = 0; i < 6; ++i) EXPECT_LT(arrives(10), -15);
  // A packet that is 20 ms faster than the baseline first reads as early; after 600 packets, which
  // are 12 seconds, the baseline has followed it to 0 without a new sync.
  for (int i = 0; i < 600; ++i) arrives(10);
  EXPECT_EQ(arrives(10), 0);
  EXPECT_EQ(syncs, 1);
}

TEST_F(StreamClock, HoldsWhileTheClocksDriftThroughHalfACycleApart) {
  constexpr int ticks_per_packet = 2;
  for (const int direction : {1, -1}) {
    clock.reset();
    // Half a cycle of 31 bits is 1 << 30. At 2 ticks a packet the offset crosses it after 500
    // packets and ends 9000 ticks beyond. The whole drift is 10'000 ticks or 111 ms, so a clock
    // that did not follow would break the bound of 100 ms.
    sender_offset = (1 << 30) - direction * 1000;
    for (int i = 0; i < 5000; ++i) {
      sender_offset += direction * ticks_per_packet;
      ASSERT_LT(std::abs(arrives(0)), 100) << "direction " << direction << ", packet " << i;
    }
  }
}

TEST_F(StreamClock, KeepsNothingOfTheOldStreamAfterAReset) {
  for (int i = 0; i < 11; ++i) arrives(0);
  clock.reset();
  EXPECT_FALSE(clock.is_synced());
  // The new stream is an hour behind the old one, so any baseline left over would show in the very
  // first result.
  sender_offset -= 90'000 * 3600;
  for (int i = 0; i < 10; ++i) EXPECT_EQ(arrives(0), 0);
  EXPECT_EQ(syncs, 2);
}

}  // namespace
}  // namespace ulvo::testing
