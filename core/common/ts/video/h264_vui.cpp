/*
 * Reads the optional tail of the sequence parameter set: aspect ratio, frame timing, HRD
 * parameters and the layout of picture-timing messages. Each part stands behind its own presence
 * flag, so the order of the calls is the order of the bits. Parts that are absent or cannot be
 * read leave the defaults in h264_sps_info. The places of two flags are noted before they are
 * read.
 */
#include "ts/video/h264_vui.h"

#include <array>
#include <optional>

namespace ulvo {
namespace {

constexpr std::int64_t extended_sar = 255;
// The index is the aspect_ratio_idc of the stream; entry 0 means unknown.
constexpr auto sar_table = std::to_array<sample_aspect_ratio>({{0, 0},
                                                               {1, 1},
                                                               {12, 11},
                                                               {10, 11},
                                                               {16, 11},
                                                               {40, 33},
                                                               {24, 11},
                                                               {20, 11},
                                                               {32, 11},
                                                               {80, 33},
                                                               {18, 11},
                                                               {15, 11},
                                                               {64, 33},
                                                               {160, 99},
                                                               {4, 3},
                                                               {3, 2},
                                                               {2, 1}});

constexpr std::int64_t max_hrd_schedules = 32;
constexpr std::int64_t units_100ns_per_second = 10'000'000;
constexpr std::int64_t ticks_per_frame = 2;

struct hrd_parameters {
  std::int64_t bit_rate = 0;
  std::int64_t cpb_size = 0;
  sei_timing_settings timing;
};

// Must be called before the flag is read, as reading moves the reader on. The byte counts from the
// start of the reader's data, and bit index 3 gives the mask 0x08.
flag_position next_flag(const rbsp_reader& in) {
  if (!in.ok() || in.rest().empty()) return {};
  return {.byte = in.position(), .mask = static_cast<std::uint8_t>(1 << in.bit_index())};
}

sample_aspect_ratio read_aspect_ratio(rbsp_reader& in) {
  const std::int64_t idc = in.read_bits(8);
  if (idc >= 0 && idc < std::ssize(sar_table)) return sar_table[static_cast<std::size_t>(idc)];
  if (idc != extended_sar) return {};
  // Braces evaluate their elements from left to right, so the width is read before the height.
  const sample_aspect_ratio given{static_cast<int>(in.read_bits(16)), static_cast<int>(in.read_bits(16))};
  return in.ok() ? given : sample_aspect_ratio{};
}

void skip_signal_description(rbsp_reader& in) {
  if (in.read_flag()) in.skip_bits(1);  // overscan_appropriate_flag
  if (in.read_flag()) {
    in.skip_bits(3 + 1);                      // video_format, video_full_range_flag
    if (in.read_flag()) in.skip_bits(3 * 8);  // colour primaries, transfer and matrix
  }
  if (in.read_flag()) {
    in.read_ue();  // chroma sample location of the top field
    in.read_ue();  // and of the bottom field
  }
}

void read_timing(rbsp_reader& in, h264_sps_info& info) {
  const std::int64_t num_units_in_tick = in.read_bits(32);
  const std::int64_t time_scale = in.read_bits(32);
  // Both numbers are checked before either is stored, so info does not get half a pair.
  if (!in.ok()) return;
  in.skip_bits(1);  // fixed_frame_rate_flag

  info.timing_info_present = true;
  info.num_units_in_tick = static_cast<std::uint32_t>(num_units_in_tick);
  info.time_scale = static_cast<std::uint32_t>(time_scale);
  if (num_units_in_tick > 0 && time_scale > 0) {
    // A frame lasts two ticks: 1 unit at a time scale of 50 gives 2 * 10,000,000 * 1 / 50 =
    // 400,000, which is 25 frames a second. With 1001 and 60000 the division rounds down to
    // 333,666. Factors of 32 bits cannot overflow the 64-bit product.
    info.frame_duration_100ns = ticks_per_frame * units_100ns_per_second * num_units_in_tick / time_scale;
  }
}

/// Reads the presence flag and what it announces.
std::optional<hrd_parameters> read_hrd(rbsp_reader& in) {
  if (!in.read_flag()) return std::nullopt;
  const std::int64_t schedules = in.read_ue() + 1;
  // The failed reader skips the loop and makes the function give nothing at its end.
  if (schedules > max_hrd_schedules) in.fail();
  const std::int64_t bit_rate_shift = 6 + in.read_bits(4);
  const std::int64_t cpb_size_shift = 4 + in.read_bits(4);

  hrd_parameters hrd{.timing{.hrd_present = true}};
  for (std::int64_t index = 0; index < schedules && in.ok(); ++index) {
    // Each schedule overwrites the one before. A coded value of 15624 with a shift of 6 gives
    // 15625 * 64 = 1,000,000 bits a second.
    hrd.bit_rate = (in.read_ue() + 1) << bit_rate_shift;
    hrd.cpb_size = (in.read_ue() + 1) << cpb_size_shift;
    in.skip_bits(1);  // cbr_flag
  }
  in.skip_bits(5);  // initial_cpb_removal_delay_length_minus1
  hrd.timing.cpb_removal_delay_length = static_cast<std::uint8_t>(in.read_bits(5) + 1);
  hrd.timing.dpb_output_delay_length = static_cast<std::uint8_t>(in.read_bits(5) + 1);
  hrd.timing.time_offset_length = static_cast<std::uint8_t>(in.read_bits(5));
  if (!in.ok()) return std::nullopt;
  return hrd;
}

void read_both_hrd(rbsp_reader& in, h264_sps_info& info) {
  const auto nal = read_hrd(in);
  // The VCL parameters are read even when the NAL ones are there, since the fields behind them
  // follow in the same bits.
  const auto vcl = read_hrd(in);
  if (!nal && !vcl) return;
  in.skip_bits(1);  // low_delay_hrd_flag

  const hrd_parameters& rates = nal ? *nal : *vcl;
  info.bit_rate = rates.bit_rate;
  info.cpb_size = rates.cpb_size;
  // The rates prefer the NAL parameters, but the field lengths prefer the VCL ones, which come
  // later in the stream. This replaces the whole struct, so pic_struct_present has to be set after
  // this call.
  info.sei_timing = vcl ? vcl->timing : nal->timing;
}

}  // namespace

void h264_read_vui(rbsp_reader& in, h264_sps_info& info) {
  info.vui_flag = next_flag(in);
  info.vui_present = in.read_flag();
  if (!info.vui_present) return;

  if (in.read_flag()) info.sar = read_aspect_ratio(in);
  skip_signal_description(in);
  if (in.read_flag()) read_timing(in, info);
  read_both_hrd(in, info);
  info.pic_struct_flag = next_flag(in);
  info.sei_timing.pic_struct_present = in.read_flag();
}

}  // namespace ulvo
