/*
 * Checks the packet-level functions on packets written out in hex: header edits, PCR, adaptation
 * field, PES header, CRC and continuity counters. An edit is compared on the whole packet, so a
 * change to a neighbouring bit or byte shows up as well. The hex gives just the start of a packet,
 * and packet() fills the rest with 0xFF. The counter tests keep one tracker through a sequence of
 * packets, so there the order of the rows is part of the test.
 */
#include <gtest/gtest.h>

#include "packets.h"
#include "support/captured_log.h"
#include "ts/packet/crc32_mpeg2.h"
#include "ts/packet/hex_text.h"
#include "ts/packet/pes_writer.h"
#include "ts/packet/plain_stream.h"
#include "ts/packet/ts_cc_tracker.h"
#include "ts/packet/ts_pes.h"

namespace ulvo::testing {
namespace {

// 2^33 - 1, the largest value that the 33 bits of a PES timestamp hold.
constexpr std::int64_t largest_time = 0x1FFFFFFFF;

TEST(TsHeader, EditsLeaveTheOtherFieldsAlone) {
  using edit = void (*)(std::uint8_t*);
  // The packet 47 E123 F5 has all three flag bits and both scrambling bits set, PID 0x123 and
  // counter 5, so an edit that clears too much is seen. Counter 18 is cut to four bits and gives
  // 2. The null header and the header without payload keep the counter, 5; ts_write_header()
  // replaces it as well.
  const std::pair<edit, const char*> edits[] = {
      {[](std::uint8_t* p) { ts_set_pid(p, 0x0ABC); }, "47 EABC F5"},
      {[](std::uint8_t* p) { ts_set_payload_unit_start(p, false); }, "47 A123 F5"},
      {[](std::uint8_t* p) { ts_set_cc(p, 18); }, "47 E123 F2"},
      {[](std::uint8_t* p) { ts_set_scrambling_control(p, 2); }, "47 E123 B5"},
      {[](std::uint8_t* p) { ts_make_null_header(p); }, "47 FFFF 15"},
      {[](std::uint8_t* p) { ts_init_af_only_header(p, 0x100); }, "47 0100 25"},
      {[](std::uint8_t* p) { ts_write_header(p, 3, 0x1F00, true); }, "47 5F00 13"},
  };
  for (const auto& [apply, expected] : edits) {
    byte_vector bytes = packet("47 E123 F5");
    apply(bytes.data());
    EXPECT_EQ(bytes, packet(expected)) << expected;
    // A null packet has to be passed over by each of the edits.
    apply(nullptr);
  }
}

TEST(TsHeader, AlignmentNeedsWholePacketsWithSyncBytes) {
  const byte_vector two = plain_packet(1) + plain_packet(2);
  EXPECT_TRUE(ts_is_packet_aligned(two));
  // Zero bytes count as aligned when the view points into a buffer, but the default view, which
  // has no data pointer, does not.
  EXPECT_TRUE(ts_is_packet_aligned(byte_view(two).first(0)));
  EXPECT_FALSE(ts_is_packet_aligned({}));
  // 375 is one byte short of two packets of 188.
  EXPECT_FALSE(ts_is_packet_aligned(byte_view(two).first(375)));
  EXPECT_FALSE(ts_is_packet_aligned(plain_packet(1) + packet("48")));
}

TEST(Pcr, KeepsAllThirtyThreeBits) {
  byte_vector bytes = packet("47 0100 20 07 00 000000000000");
  // The base 0x100000003 needs bit 32. Its upper 32 bits are stored as 80000001; the next byte,
  // FF, holds its lowest bit, six reserved bits and the top bit of the extension 299 (0x12B),
  // whose other bits are 2B. The PCR flag, 0x10, is set too.
  ts_af_set_pcr(ts_adaptation_field(bytes.data()), 0x100000003 * 300 + 299);
  EXPECT_EQ(bytes, packet("47 0100 20 07 10 80000001 FF 2B"));

  // Replaces the base alone: the extension read back below is still 299.
  ts_write_pcr_base(0x1FFFFFFFE, bytes.data());
  std::uint64_t base = 0;
  int extension = 0;
  EXPECT_EQ(ts_read_pcr(base, extension, bytes.data()), 0);
  EXPECT_EQ(base, 0x1FFFFFFFEU);
  EXPECT_EQ(extension, 299);
  // The 27 MHz clock wraps at 2^33 * 300 = 0x25800000000, so from 10 ticks before the wrap to 5
  // after it is 15.
  EXPECT_EQ(pcr27_diff(5, 0x25800000000 - 10), 15U);
}

TEST(Pcr, IsFoundOnlyInWholePacketsThatCarryOne) {
  byte_vector none;
  // Each of these fails in one point: a field of 6 bytes, too short for flags and PCR, the null
  // PID, a wrong sync byte, and no adaptation field.
  for (const char* hex : {"47 0100 30 06 10", "47 1FFF 30 07 10", "48 0100 30 07 10", "47 0100 10 07 10"}) {
    none = none + packet(hex);
  }
  byte_vector buffer = none + pcr_packet(0x100, 1000);
  // Base 1000 * 300 + extension 0. Without its last byte the one packet with a PCR is no longer
  // whole, and the answer is 0, as it is once the PCR flag is cleared; the empty view gives -1.
  EXPECT_EQ(ts_find_first_pcr(buffer), 300'000);
  EXPECT_EQ(ts_find_first_pcr(byte_view(buffer).first(buffer.size() - 1)), 0);
  EXPECT_EQ(ts_find_first_pcr({}), -1);
  EXPECT_TRUE(ts_clear_pcr_flag(&buffer[none.size()]));
  EXPECT_EQ(ts_find_first_pcr(buffer), 0);
}

TEST(AdaptationField, EditsStayInsideTheField) {
  const auto edited = [](void (*edit)(ts_af_editor), std::string_view hex) {
    byte_vector bytes = packet(hex);
    edit(ts_adaptation_field(bytes.data()));
    return bytes;
  };
  // The private data 01AA moves to where the PCR was and the flags go from 52 to 42. The field
  // keeps its length of 9, so the bytes left behind it become stuffing. 77, the first payload
  // byte, must stay.
  EXPECT_EQ(edited(ts_af_remove_pcr, "47010030 09 52 010203040506 01AA 77"),
            packet("47010030 09 42 01AA03040506 01AA 77"));
  EXPECT_EQ(edited(ts_af_remove_pcr, "47010030 07 10 010203040506 77"), packet("47010030 07 00 010203040506 77"));
  // Flags and PCR take 7 of the 9 bytes, so the last two are stuffing.
  EXPECT_EQ(edited(ts_af_fill_stuffing, "47010030 09 10 010203040506 0000 77"),
            packet("47010030 09 10 010203040506 FFFF 77"));
  EXPECT_EQ(edited(ts_af_fill_stuffing, "47010030 02 40 00 77"), packet("47010030 02 40 FF 77"));
  for (const auto edit : {ts_af_remove_pcr, ts_af_fill_stuffing}) {
    // 0xB8 is 184, one more than fits in the packet, so neither edit may touch anything.
    EXPECT_EQ(edited(edit, "47010030 B8 10 010203040506 77"), packet("47010030 B8 10 010203040506 77"));
  }
}

TEST(AdaptationField, FindsTheBoundaryPointThatStartsAFragment) {
  // In the second row the marker comes after a PCR, a splice countdown and another private item,
  // 0101AA. The rejected rows have 40 instead of 80 in the last byte, another identifier, private
  // data of 6 bytes where the item needs 7, and private data longer than the field.
  const std::pair<const char*, bool> fields[] = {
      {"47010030 09 02 07 DF05 45425030 80", true},
      {"47010030 13 16 010203040506 00 0A 0101AA DF05 45425030 80", true},
      {"47010030 09 02 07 DF05 45425030 40", false},
      {"47010030 09 02 07 DF05 45425031 80", false},
      {"47010030 09 02 06 DF05 45425030 80", false},
      {"47010030 09 02 B6 DF05 45425030 80", false},
  };
  for (const auto& [hex, marked] : fields) {
    EXPECT_EQ(ts_af_find_ebp_marker(ts_adaptation_field(packet(hex).data())), marked) << hex;
  }
}

TEST(Pes, WritesAndReadsAHeaderWithBothTimestamps) {
  byte_vector bytes(19);
  const pes_header_view pes{bytes};
  pes_set_start_code(pes);
  pes_set_stream_id(pes, 0xE0);
  pes_set_packet_length(pes, 0x1234);
  pes_opt_set(pes.optional_header(), pes_opt::marker, pes_marker);
  pes_opt_set_flag(pes.optional_header(), pes_opt::data_alignment);
  pes_opt_set(pes.optional_header(), pes_opt::pts_dts_flags, 3);
  pes_opt_set(pes.optional_header(), pes_opt::header_data_length, 10);
  pes_write_pts(pes.optional_header(), largest_time);
  pes_write_dts(pes.optional_header(), 90'000);
  // 84 is the marker bits 10 plus data alignment. The DTS 90000 (0x15F90) is split into 3, 15 and
  // 15 bits, each followed by a 1: 0 gives 11 with the prefix 0001, 2 gives 0005, and 0x5F90 gives
  // BF21.
  ASSERT_EQ(bytes, from_hex("000001 E0 1234 84 C0 0A 3FFFFFFFFF 110005BF21"));

  const pes_timestamps times = pes_get_pts_dts(bytes).value();
  EXPECT_EQ(times.pts, largest_time);
  EXPECT_EQ(times.dts, 90'000);
  EXPECT_TRUE(times.is_video);
  EXPECT_EQ(pes_get_packet_length(bytes), 0x1234);
  EXPECT_TRUE(pes_payload(bytes).value().data_alignment);

  // With 18 bytes the 10 announced bytes of header data no longer fit behind the first 9, and both
  // readers refuse the header.
  bytes.pop_back();
  EXPECT_FALSE(pes_get_pts_dts(bytes));
  EXPECT_FALSE(pes_payload(bytes));
}

TEST(Pes, HasTimestampsOnlyWhereTheHeaderAnnouncesThem) {
  EXPECT_EQ(ts_get_pes_timestamps(packet("47410010 000001BD 0000 80 80 05 210005BF21").data()).value().dts,
            no_timestamp);
  // In order: two stream ids that have no optional header, wrong marker bits, no PTS flag, no
  // payload_unit_start, the null PID, and an adaptation field that leaves no payload.
  for (const char* hex : {"47410010 000001BE 0000 80 80 05", "47410010 000001F0 0000 80 80 05",
                          "47410010 000001E0 0000 40 80 05", "47410010 000001E0 0000 80 00 05",
                          "47010010 000001E0 0000 80 80 05", "475FFF10 000001E0 0000 80 80 05", "47410030 FF"}) {
    EXPECT_FALSE(ts_get_pes_timestamps(packet(hex).data())) << hex;
  }
}

TEST(Pes, SearchesABufferFromEitherEnd) {
  // PID 0x101 is audio with PTS 1, PID 0x100 video with PTS 2, and PID 0x102 video with PTS 4 and
  // DTS 3.
  const byte_vector buffer = packet("47410110 000001C0 0000 80 80 05 2100010003") +
                             packet("47410010 000001E0 0000 80 80 05 2100010005") +
                             packet("47410210 000001E0 0000 80 C0 0A 3100010009 1100010007");
  std::uint16_t pid = 0;
  // With PID 0 the search may settle on a PID itself and stores it: audio is passed over and 0x100
  // is found. That value then holds the next search to 0x100, which gives 2 and not the later 3.
  EXPECT_EQ(ts_find_first_pes_timestamp(buffer, pid, true), 2);
  EXPECT_EQ(pid, 0x100);
  EXPECT_EQ(ts_find_last_pes_timestamp(buffer, pid, true), 2);
  EXPECT_EQ(ts_find_last_pes_timestamp(buffer, pid, false), no_timestamp);
  pid = 0;
  EXPECT_EQ(ts_find_last_pes_timestamp(buffer, pid, true), 3);
  // The first video packet has a PTS alone, and that settles the answer although a DTS follows in
  // the buffer.
  EXPECT_EQ(ts_find_first_video_dts(buffer), no_timestamp);
  EXPECT_EQ(ts_find_first_video_dts(byte_view(buffer).last(ts_packet_size)), 3);
}

TEST(Crc, MatchesTheCheckValueAndFingerprintsIgnoreStuffing) {
  EXPECT_EQ(crc32_mpeg2(bytes_of("123456789")), 0x0376E6E7U);
  EXPECT_EQ(crc32_mpeg2_update(crc32_mpeg2(bytes_of("1234")), bytes_of("56789")), 0x0376E6E7U);

  // The low half is the CRC of the bytes from the fourth on, without those that are 00 or FF. Both
  // packets leave 31 to 39, the text "123456789", and differ only in PID, which the whole
  // fingerprint tells apart.
  const std::uint64_t one = ts_packet_fingerprint(packet("47010031 32 00 33 3435363738 FF 39").data());
  const std::uint64_t other = ts_packet_fingerprint(packet("47020031 32 33 3435363738 0000 39").data());
  EXPECT_EQ(one & 0xFFFFFFFF, 0x0376E6E7U);
  EXPECT_EQ(other & 0xFFFFFFFF, 0x0376E6E7U);
  EXPECT_NE(one, other);
  // Here the low half is no CRC but the fourth to seventh bytes, lowest first: 10 01 02 03 gives
  // 0x03020110.
  EXPECT_EQ(ts_packet_fingerprint(packet("471FFF10 010203").data()) & 0xFFFFFFFF, 0x03020110U);
  EXPECT_EQ(ts_packet_fingerprint(packet("47010030 5C 00 01").data()) & 0xFFFFFFFF, 0x01005C30U);
}

TEST(HexText, DropsAnOddLastCharacter) { EXPECT_EQ(hex_to_bytes("0aFf3"), (byte_vector{0x0A, 0xFF})); }

TEST(CcTracker, TellsLossAndRepetitionForEachPid) {
  // PID 0x100 wraps from 15 to 0. A repeated 0 fails, a packet without payload may keep the
  // counter, and a jump to 2 fails once, after which 3 follows. Null packets are not checked, the
  // discontinuity flag 0x80 allows the jump to 9, and a wrong sync byte fails.
  const std::pair<const char*, bool> stream[] = {
      {"47 0100 1E", true},  {"47 0101 13", true},       {"47 0100 1F", true},       {"47 0100 10", true},
      {"47 0100 10", false}, {"47 0100 20 B7 00", true}, {"47 0100 12", false},      {"47 0100 13", true},
      {"47 1FFF 10", true},  {"47 1FFF 10", true},       {"47 0100 39 01 80", true}, {"47 0100 1A", true},
      {"47 0101 14", true},  {"48 0101 15", false},
  };
  ts_cc_tracker tracker;
  for (const auto& [hex, good] : stream) EXPECT_EQ(tracker.track_packet(packet(hex).data()), good) << hex;

  const captured_log log;
  tracker.log_seen_packets(log_module::general, log_level::info);
  // The pairs are PID and last counter in decimal: PID 0x100 stands at 0xA and PID 0x101 at 4,
  // since the packet with the wrong sync byte did not count.
  EXPECT_TRUE(log.contains("ts_cc_tracker::log_seen_packets - ( 256,10)( 257, 4)"));

  // The failing 9 goes to a temporary copy, so 5 still follows 4 in the tracker itself.
  EXPECT_FALSE(ts_cc_tracker(tracker).track_packet(plain_packet(0x101, 9).data()));
  EXPECT_TRUE(tracker.track_packet(plain_packet(0x101, 5).data()));
  tracker.reset();
  EXPECT_TRUE(tracker.track_packet(plain_packet(0x101, 0).data()));
}

TEST(CcTracker, TellsWhetherADatagramWouldFollowAndStaysAsItWas) {
  ts_cc_tracker tracker;
  EXPECT_TRUE(tracker.track_packet(plain_packet(0x100, 3).data()));
  EXPECT_TRUE(tracker.track_packet(plain_packet(0x101, 7).data()));
  // Each packet of a PID follows the one before it in the datagram, or what the tracker last saw.
  const struct {
    // PID 0x102 has not been seen, so it may start at 9. In the last row 8 and 9 would follow, but
    // the packet between them has a wrong sync byte and fails the whole datagram.
    byte_vector datagram;
    bool follows;
  } datagrams[] = {
      {plain_packet(0x100, 4) + plain_packet(0x101, 8) + plain_packet(0x100, 5) + plain_packet(0x1FFF), true},
      {plain_packet(0x100, 4) + plain_packet(0x100, 4), false},
      {plain_packet(0x102, 9) + plain_packet(0x101, 8), true},
      {plain_packet(0x101, 8) + packet("48 0101 19") + plain_packet(0x101, 9), false},
  };
  for (std::size_t index = 0; index < std::size(datagrams); ++index) {
    SCOPED_TRACE(index);
    const auto& [datagram, follows] = datagrams[index];
    EXPECT_EQ(tracker.would_track_all(ts_packets(byte_view(datagram))), follows);
    // As tracking them all on a copy tells.
    ts_cc_tracker trial = tracker;
    const auto packets = ts_packets(byte_view(datagram));
    EXPECT_EQ(std::ranges::all_of(packets, [&](const std::uint8_t* each) { return trial.track_packet(each); }),
              follows);
  }
  // These are the values from the two packets at the start: asking about the datagrams has moved
  // no counter and added no PID.
  EXPECT_EQ(tracker.counter(0x100), 3);
  EXPECT_EQ(tracker.counter(0x101), 7);
  EXPECT_EQ(tracker.counter(0x102), std::nullopt);
}

}  // namespace
}  // namespace ulvo::testing
