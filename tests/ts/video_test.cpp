#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "packets.h"
#include "ts/video/h264_sps.h"
#include "ts/video/key_frames.h"
#include "ts/video/video_es_parser.h"

namespace ulvo::testing {
namespace {

std::string u(int width, std::uint64_t value) {
  std::string bits;
  while (width-- > 0) bits += (value >> width & 1) != 0 ? '1' : '0';
  return bits;
}

std::string ue(std::uint64_t value) { return u(2 * static_cast<int>(std::bit_width(value + 1)) - 1, value + 1); }

/// Packs ones and zeros, adding the trailing bits and emulation prevention.
byte_vector rbsp(std::string bits) {
  std::erase(bits, ' ');
  bits += '1';
  bits.resize((bits.size() + 7) / 8 * 8, '0');
  byte_vector bytes;
  for (std::size_t at = 0; at < bits.size(); at += 8) {
    const auto byte = static_cast<std::uint8_t>(std::stoi(bits.substr(at, 8), nullptr, 2));
    if (byte <= 3 && bytes.size() >= 2 && bytes.back() == 0 && bytes[bytes.size() - 2] == 0) bytes.push_back(3);
    bytes.push_back(byte);
  }
  return bytes;
}

byte_vector sps(int profile, const std::string& rest) {
  return from_hex("00000001 67") + rbsp(u(8, profile) + u(8, 0x40) + u(8, 41) + ue(0) + rest);
}

const std::string picture_order = ue(0) + ue(2) + ue(1) + "0";
const std::string size_1080 = ue(119) + ue(67) + "1 1 1" + ue(0) + ue(0) + ue(0) + ue(4);
const std::string one_schedule = ue(9) + ue(19) + "0";
const byte_vector idr_slice = from_hex("00000001 65 88 84");

TEST(RbspReader, ReadsGolombCodesAcrossEmulationPrevention) {
  const byte_vector bytes =
      rbsp(ue(0xFFFFFFFE) + ue(1) + ue(2) + ue(3) + ue(4) + u(32, 0xFFFFFFFF) + u(33, 1) + u(32, 0));
  ASSERT_TRUE(same_bytes(byte_view(bytes).first(3), from_hex("000003")));
  rbsp_reader in(bytes);
  EXPECT_EQ(in.read_ue(), 0xFFFFFFFE);
  for (const int expected : {1, -1, 2, -2}) EXPECT_EQ(in.read_se(), expected);
  EXPECT_EQ(in.read_bits(32), 0xFFFFFFFF);
  EXPECT_EQ(in.read_ue(), -1) << "32 leading zeros";
  EXPECT_EQ(rbsp_reader(byte_view(bytes).first(1)).read_bits(9), -1);
}

TEST(KeyFrames, FindsAnIdrBehindThePesHeaderOfAnyVideoStream) {
  for (const char* stream_id : {"E0", "E1", "E5", "E6"}) {
    const byte_vector pes = from_hex("47410010 000001") + from_hex(stream_id) + from_hex("0000 8080 05 2100010001");
    EXPECT_TRUE(ts_starts_h264_idr(stuffed(pes + idr_slice).data())) << stream_id;
    EXPECT_FALSE(ts_starts_h264_idr(stuffed(pes + from_hex("00000001 41 88") + idr_slice).data())) << stream_id;
  }
  const byte_vector buffer = plain_packet(1) + stuffed(from_hex("47010010") + idr_slice);
  EXPECT_TRUE(ts_buffer_has_h264_idr(buffer));
  EXPECT_FALSE(ts_buffer_has_h264_idr(byte_view(buffer).first(buffer.size() - 1)));
}

TEST(KeyFrames, FindsParameterSetsNearTheStart) {
  EXPECT_TRUE(h264_contains_sps(byte_vector(182, 9) + from_hex("00000001 67")));
  EXPECT_FALSE(h264_contains_sps(byte_vector(183, 9) + from_hex("00000001 67")));
  for (const char* hex : {"00000001 6F", "09 000001 67 00", "00000001 E7", "000001"}) {
    EXPECT_FALSE(h264_contains_sps(from_hex(hex))) << hex;
  }
  EXPECT_TRUE(hevc_contains_sps(from_hex("000001 4201")));
  EXPECT_FALSE(hevc_contains_sps(from_hex("000001 C2 0000"))) << "an audio PES";
}

TEST(KeyFrames, ProbesTheSizeBehindEitherStartCode) {
  const byte_vector pes = from_hex("47410010 000001E0 0000 8000 00");
  const byte_vector whole = sps(66, picture_order + size_1080 + "0");
  for (const std::size_t dropped : {0, 1}) {
    int width = 0;
    int height = 0;
    EXPECT_TRUE(ts_probe_video_size(stuffed(pes + copy_of(byte_view(whole).subspan(dropped))).data(), width, height));
    EXPECT_EQ(std::pair(width, height), std::pair(1920, 1080));
  }
  int untouched = 7;
  EXPECT_TRUE(ts_probe_video_size(stuffed(pes + from_hex("000001B3")).data(), untouched, untouched));
  EXPECT_FALSE(ts_probe_video_size(stuffed(pes + byte_vector(165, 9) + whole).data(), untouched, untouched));
  EXPECT_EQ(untouched, 7);
}

TEST(Sei, CollectsOrCountsTheMessagesBeforeASlice) {
  const byte_vector long_payload(300, 0x55);
  const byte_vector data =
      from_hex("000001 06 05 FF2D") + long_payload + from_hex("04 05 AA000003 01BB  04 01 CC 80") + idr_slice;
  h264_parser parser(data);

  EXPECT_EQ(parser.get_frame_type(sei_mode::count), frame_type::key);
  EXPECT_EQ(parser.sei().count(), 2);
  EXPECT_FALSE(parser.sei().messages());

  EXPECT_EQ(parser.get_frame_type(sei_mode::collect), frame_type::key);
  const sei_list& messages = *parser.sei().messages();
  ASSERT_EQ(messages.size(), 3U);
  EXPECT_EQ(messages[0].payload_type(), 5);
  EXPECT_TRUE(same_bytes(messages[0].payload().bytes(), long_payload));
  EXPECT_TRUE(same_bytes(messages[1].payload().bytes(), from_hex("AA000003 01BB")));
}

TEST(Sei, CollectsTheMessagesAroundAnHevcSlice) {
  const byte_vector data = from_hex("000001 4E01 05 01 AA 80  000001 2601 AC  000001 5001 84 01 BB 80  000001 4601 10");
  hevc_parser parser(data);
  EXPECT_EQ(parser.get_frame_type(sei_mode::collect), frame_type::key);
  ASSERT_EQ(parser.sei().messages()->size(), 2U);
  EXPECT_EQ(parser.sei().messages()->back().payload_type(), 0x84);
}

TEST(Sei, ReadsTimeCodesInFullAndInPart) {
  const sei_timing_settings settings{.hrd_present = true,
                                     .cpb_removal_delay_length = 7,
                                     .dpb_output_delay_length = 3,
                                     .pic_struct_present = true,
                                     .time_offset_length = 2};
  const std::string start = u(10, 0x3FF) + u(4, 3) + "1 00000000";
  const std::pair<std::string, std::array<int, 4>> cases[] = {
      {start + "100" + u(8, 24) + u(6, 59) + u(6, 58) + u(5, 23) + "00 0", {23, 58, 59, 24}},
      {start + "000" + u(8, 12) + "1" + u(6, 30) + "0 00 0", {-1, -1, 30, 12}},
  };
  for (const auto& [bits, expected] : cases) {
    const byte_vector payload = rbsp(bits);
    const byte_vector data =
        from_hex("00000001 06 01") + byte_vector{std::uint8_t(payload.size())} + payload + from_hex("80") + idr_slice;
    sei_timecode walked{.hours = -1, .minutes = -1};
    sei_timecode searched = walked;
    EXPECT_EQ(h264_parser(data, &settings, &walked).get_frame_type(sei_mode::skip), frame_type::key);
    EXPECT_EQ(walked.pic_struct, 3);
    EXPECT_TRUE(h264_parse_pic_timing(data, settings, searched));
    for (const sei_timecode& time : {walked, searched}) {
      EXPECT_EQ((std::array{time.hours, time.minutes, time.seconds, time.n_frames}), expected);
    }
    EXPECT_FALSE(h264_parse_pic_timing(byte_view(data).first(11), settings, searched));
  }
}

/// Interlaced 4:4:4 with a scaling list, order-count offsets, and a VUI with both HRDs.
byte_vector rich_sps(std::uint32_t num_units_in_tick = 1001) {
  const std::string chroma = ue(3) + "1" + ue(2) + ue(2) + "0 1" + "1" + ue(2) + ue(14) + u(11, 0);
  const std::string order = ue(0) + ue(1) + "0" + ue(5) + ue(6) + ue(2) + ue(7) + ue(8) + ue(1) + "0";
  const std::string size = ue(44) + ue(17) + "0 0 1 1" + ue(0) + ue(8) + ue(0) + ue(3);
  const std::string vui =
      "1 1" + u(8, 255) + u(16, 64) + u(16, 45) + "0 0 0 1" + u(32, num_units_in_tick) + u(32, 60'000) + "1";
  const std::string nal_hrd = "1" + ue(1) + u(4, 1) + u(4, 2) + ue(0) + ue(0) + "0" + one_schedule + u(20, 0);
  const std::string vcl_hrd = "1" + ue(0) + u(8, 0) + one_schedule + u(5, 0) + u(5, 9) + u(5, 5) + u(5, 3);
  return sps(244, chroma + order + size + vui + nal_hrd + vcl_hrd + "0 1");
}

TEST(H264Sps, ReadsEveryOptionalGroup) {
  byte_vector data = rich_sps();
  const h264_sps_info info = h264_parser(data).parse_sps().value();
  EXPECT_EQ(std::pair(info.width, info.height), std::pair(712, 570));
  EXPECT_FALSE(info.progressive);
  EXPECT_EQ(info.bit_depth_luma, 10);
  EXPECT_EQ(info.sar.height, 45);
  EXPECT_EQ(info.frame_duration_100ns, 333'666);
  EXPECT_EQ(info.bit_rate, 10 << 7);
  EXPECT_EQ(info.cpb_size, 20 << 6);
  EXPECT_EQ(info.sei_timing.cpb_removal_delay_length, 10);
  EXPECT_EQ(info.sei_timing.time_offset_length, 3);
  EXPECT_TRUE(info.sei_timing.pic_struct_present);

  data[info.pic_struct_flag.byte] ^= info.pic_struct_flag.mask;
  EXPECT_FALSE(h264_parser(data).parse_sps().value().sei_timing.pic_struct_present);
  data[info.vui_flag.byte] ^= info.vui_flag.mask;
  EXPECT_FALSE(h264_parser(data).parse_sps().value().vui_present);
}

TEST(H264Sps, DistrustsCountsAndRatesFromTheStream) {
  EXPECT_EQ(h264_parser(rich_sps(0)).parse_sps().value().frame_duration_100ns, 400'000);

  const std::string many_offsets = ue(0) + ue(1) + "0 1 1" + ue(256) + std::string(256, '1') + ue(1) + "0";
  EXPECT_FALSE(h264_parser(sps(66, many_offsets + size_1080 + "0")).parse_sps());
  const std::string many_schedules = "1 00000 1" + ue(32) + std::string(200, '1');
  EXPECT_FALSE(
      h264_parser(sps(66, picture_order + size_1080 + many_schedules)).parse_sps().value().sei_timing.hrd_present);
  EXPECT_FALSE(h264_parser(sps(66, picture_order + ue(0xFFFFFFF0) + ue(67) + "1 1 0 0")).parse_sps());
}

TEST(VideoParsers, SurviveDamagedData) {
  const sei_timing_settings settings{.hrd_present = true, .cpb_removal_delay_length = 9, .pic_struct_present = true};
  const byte_vector sei = from_hex("00000001 06 01 06 001C00112233 05 02 AABB 80");
  const byte_vector others = from_hex("000001B3 11 00000100 0008FFF811  000001 4E01 05 01 AA 80  000001 2601 AC");
  for (const byte_vector& valid : {rich_sps(), sei + idr_slice, others}) {
    for_each_damaged(valid, 2000, [&](byte_view data) {
      sei_timecode timecode;
      h264_parser(data, &settings, &timecode).get_frame_type(sei_mode::collect);
      hevc_parser(data).get_frame_type(sei_mode::collect);
      mpgv_parser(data).get_frame_type(sei_mode::skip);
      h264_parse_pic_timing(data, settings, timecode);
      h264_contains_sps(data);
      hevc_contains_sps(data);
      if (const auto info = h264_parser(data).parse_sps()) {
        EXPECT_TRUE(info->width > 0 && info->height > 0);
      }
    });
  }
}

}  // namespace
}  // namespace ulvo::testing
