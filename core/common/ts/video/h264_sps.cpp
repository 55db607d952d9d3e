/*
 * Reads an H.264 sequence parameter set into h264_sps_info. Most fields have no fixed place, so
 * parse_sps has to pass over them in stream order, also those it does not keep, to reach the
 * picture size and the VUI. A failed read fails the shared reader for good, and read_picture_size
 * asks it once for everything that came before.
 */
#include "ts/video/h264_sps.h"

#include <algorithm>
#include <array>
#include <utility>

#include "ts/video/annexb.h"
#include "ts/video/h264_vui.h"
#include "ts/video/video_es_parser.h"

namespace ulvo {
namespace {

// Only these profiles carry the chroma format and bit depths; for others the defaults of
// h264_sps_info hold, 4:2:0 with 8 bits.
constexpr std::array profiles_with_chroma_format{44, 83, 86, 100, 110, 118, 122, 244};
constexpr int chroma_420 = 1;
constexpr int chroma_422 = 2;
constexpr int chroma_444 = 3;
constexpr std::int64_t macroblock_size = 16;
constexpr std::int64_t max_order_count_offsets = 255;

void skip_scaling_list(rbsp_reader& in, int size) {
  constexpr std::int64_t scale_modulus = 256;
  std::int64_t scale = 8;
  // A scale of 0 ends the list early: when the first delta is -8, 8 - 8 = 0 and no more deltas are
  // read. The remainder can be negative, but it is 0 for the same sums.
  for (int index = 0; index < size && scale != 0; ++index) scale = (scale + in.read_se()) % scale_modulus;
}

void skip_scaling_matrix(rbsp_reader& in, int chroma_format) {
  constexpr int lists_4x4 = 6;
  const int lists = lists_4x4 + (chroma_format == chroma_444 ? 6 : 2);
  for (int index = 0; index < lists; ++index) {
    if (in.read_flag()) skip_scaling_list(in, index < lists_4x4 ? 4 * 4 : 8 * 8);
  }
}

void read_chroma_format(rbsp_reader& in, h264_sps_info& info) {
  info.chroma_format_idc = static_cast<int>(in.read_ue());
  if (info.chroma_format_idc == chroma_444) in.skip_bits(1);  // separate_colour_plane_flag
  info.bit_depth_luma = static_cast<int>(in.read_ue() + 8);
  info.bit_depth_chroma = static_cast<int>(in.read_ue() + 8);
  in.skip_bits(1);  // qpprime_y_zero_transform_bypass_flag
  if (in.read_flag()) skip_scaling_matrix(in, info.chroma_format_idc);
}

void skip_picture_order(rbsp_reader& in) {
  const std::int64_t pic_order_cnt_type = in.read_ue();
  if (pic_order_cnt_type == 0) in.read_ue();  // log2_max_pic_order_cnt_lsb_minus4
  if (pic_order_cnt_type != 1) return;

  in.skip_bits(1);  // delta_pic_order_always_zero_flag
  in.read_se();     // offset_for_non_ref_pic
  in.read_se();     // offset_for_top_to_bottom_field
  const std::int64_t offsets = in.read_ue();
  // The failed reader keeps the loop below from running, and parse_sps then gives nothing.
  if (offsets > max_order_count_offsets) in.fail();
  for (std::int64_t index = 0; index < offsets && in.ok(); ++index) in.read_se();
}

/// The samples across and down that one unit of cropping takes from a field or a progressive frame.
std::pair<int, int> crop_units(int chroma_format) {
  // Units of 0 leave the size uncropped for an unknown format, while the crop fields are still
  // read.
  if (chroma_format < 0 || chroma_format > chroma_444) return {0, 0};
  return {chroma_format == chroma_420 || chroma_format == chroma_422 ? 2 : 1, chroma_format == chroma_420 ? 2 : 1};
}

std::int64_t read_opposite_crops(rbsp_reader& in) {
  const std::int64_t first = in.read_ue();
  return first + in.read_ue();
}

bool read_picture_size(rbsp_reader& in, h264_sps_info& info) {
  std::int64_t width = (in.read_ue() + 1) * macroblock_size;
  std::int64_t height = (in.read_ue() + 1) * macroblock_size;
  info.progressive = in.read_flag();
  if (!info.progressive) in.skip_bits(1);  // mb_adaptive_frame_field_flag
  in.skip_bits(1);                         // direct_8x8_inference_flag

  if (in.read_flag()) {
    const auto [across, down] = crop_units(info.chroma_format_idc);
    width -= across * read_opposite_crops(in);
    height -= down * read_opposite_crops(in);
  }
  // Height and cropping count field lines when interlaced, so doubling comes last: 34 macroblock
  // rows are 544 lines, less 2 units of 2 lines is 540, and the frame has 1080.
  if (!info.progressive) height *= 2;

  info.width = static_cast<int>(width);
  info.height = static_cast<int>(height);
  // The test uses the 64-bit values because the casts above may have cut them; the caller drops
  // info when it fails.
  return in.ok() && width > 0 && height > 0 && std::in_range<int>(width) && std::in_range<int>(height);
}

}  // namespace

std::optional<h264_sps_info> h264_parser::parse_sps(std::size_t position) const {
  byte_reader nal = reader_at(data(), position);
  const std::size_t start_code = annexb_start_code_length(nal.rest());
  nal.skip(start_code);
  if (start_code == 0 || h264_nal_type(nal.u8()) != h264_nal::sps) return std::nullopt;

  rbsp_reader in(data(), nal.position());
  h264_sps_info info;
  info.profile_idc = static_cast<int>(in.read_bits(8));
  info.constraint_flags = static_cast<int>(in.read_bits(8));
  info.level_idc = static_cast<int>(in.read_bits(8));
  in.read_ue();  // seq_parameter_set_id
  if (std::ranges::count(profiles_with_chroma_format, info.profile_idc) > 0) read_chroma_format(in, info);
  in.read_ue();  // log2_max_frame_num_minus4
  skip_picture_order(in);
  in.read_ue();     // max_num_ref_frames
  in.skip_bits(1);  // gaps_in_frame_num_value_allowed_flag
  if (!read_picture_size(in, info)) return std::nullopt;
  // The size is known by now, so a VUI that breaks off does not cost the result.
  h264_read_vui(in, info);
  return info;
}

}  // namespace ulvo
