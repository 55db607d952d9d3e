/*
 * Decodes the time code of picture-timing messages, through two entries that share read_pic_struct
 * and read_clock. read_pic_timing gets a reader at the payload and walks every clock to learn
 * whether the message is whole. h264_parse_pic_timing searches raw data for the message itself and
 * stops at the first clock with seconds. The settings must come from the stream's SPS, since they
 * give the field lengths.
 */
#include "ts/video/pic_timing.h"

#include <algorithm>
#include <array>
#include <optional>

namespace ulvo {
namespace {

// Indexed by pic_struct, 0 to 8.
constexpr std::array clock_counts{1, 1, 1, 2, 2, 3, 3, 2, 3};
constexpr int most_clocks = 3;

struct clock_timestamp {
  int n_frames = 0;
  std::optional<int> seconds;
  std::optional<int> minutes;
  std::optional<int> hours;

  // Units that are absent keep their old value: 10:20:11 with a clock that has just seconds 12
  // becomes 10:20:12. The frame number is part of each clock and is replaced.
  void apply_to(sei_timecode& timecode) const {
    timecode.n_frames = n_frames;
    timecode.seconds = seconds.value_or(timecode.seconds);
    timecode.minutes = minutes.value_or(timecode.minutes);
    timecode.hours = hours.value_or(timecode.hours);
  }
};

int read_small(rbsp_reader& in, int bits) { return static_cast<int>(in.read_bits(bits)); }

/// Absent when the stream's messages have no pic_struct, and so no clocks.
std::optional<int> read_pic_struct(rbsp_reader& in, const sei_timing_settings& settings) {
  if (settings.hrd_present)
    in.skip_bits(std::size_t{settings.cpb_removal_delay_length} + settings.dpb_output_delay_length);
  if (!settings.pic_struct_present) return std::nullopt;
  return read_small(in, 4);
}

/// Reads one clock up to its time_offset. Absent when its flag is clear.
std::optional<clock_timestamp> read_clock(rbsp_reader& in) {
  if (!in.read_flag()) return std::nullopt;
  in.skip_bits(2 + 1 + 5);  // ct_type, nuit_field_based_flag, counting_type
  const bool full = in.read_flag();
  in.skip_bits(1 + 1);  // discontinuity_flag, cnt_dropped_flag

  clock_timestamp clock{.n_frames = read_small(in, 8)};
  // A full time stamp has no flags between its units, so none may be read then. Otherwise a flag
  // stands before each unit, and a clear one also rules out the larger units.
  const auto unit_follows = [&] { return full || in.read_flag(); };
  if (unit_follows()) clock.seconds = read_small(in, 6);
  if (clock.seconds && unit_follows()) clock.minutes = read_small(in, 6);
  if (clock.minutes && unit_follows()) clock.hours = read_small(in, 5);
  return clock;
}

}  // namespace

int pic_struct_clock_count(int pic_struct) {
  // A negative value turns into a huge index and so gives 0.
  const auto index = static_cast<std::size_t>(pic_struct);
  return index < clock_counts.size() ? clock_counts[index] : 0;
}

bool read_pic_timing(rbsp_reader in, const sei_timing_settings& settings, sei_timecode& timecode) {
  const std::optional<int> pic_struct = read_pic_struct(in, settings);
  if (!pic_struct || !in.ok()) return in.ok();
  timecode.pic_struct = *pic_struct;

  const int known_count = pic_struct_clock_count(*pic_struct);
  // For a reserved pic_struct the count is unknown, and up to three clocks are tried.
  for (int index = 0; index < (known_count > 0 ? known_count : most_clocks); ++index) {
    const auto clock = read_clock(in);
    // An absent clock has no time_offset to skip either.
    if (!clock) continue;
    in.skip_bits(settings.time_offset_length);
    // Tested after the time_offset, so a first clock that is cut off does not reach the time code.
    if (index == 0 && in.ok()) clock->apply_to(timecode);
  }
  return in.ok();
}

bool h264_parse_pic_timing(byte_view data, const sei_timing_settings& settings, sei_timecode& timecode) {
  // The start code, the NAL header and payloadType.
  constexpr std::array<std::uint8_t, 6> opening{0, 0, 0, 1, 6, 1};
  const auto found = std::search(data.begin(), data.end(), opening.begin(), opening.end());
  if (found == data.end()) return false;
  rbsp_reader in(data, static_cast<std::size_t>(found - data.begin()) + opening.size());
  in.skip_bits(8);  // payloadSize

  const std::optional<int> pic_struct = read_pic_struct(in, settings);
  if (!pic_struct) return false;
  for (int index = 0; index < pic_struct_clock_count(*pic_struct); ++index) {
    const auto clock = read_clock(in);
    if (!clock || !in.ok()) continue;
    // A clock without seconds still leaves its frame number behind, and the loop goes on to the
    // next.
    clock->apply_to(timecode);
    if (clock->seconds) return true;
    in.skip_bits(settings.time_offset_length);
  }
  return false;
}

}  // namespace ulvo
