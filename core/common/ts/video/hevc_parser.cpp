/*
 * Finds picture types in HEVC data from the slices that start a picture, and reads the SEI
 * messages in a second pass. With sei_mode::skip the first such slice decides; in the other modes
 * the walk goes on and the last one does. A slice type that is not known ends the call without a
 * result and without reading SEI.
 */
#include "ts/video/annexb.h"
#include "ts/video/video_es_parser.h"

namespace ulvo {
namespace {

/// `header` is behind first_slice_segment_in_pic_flag.
std::optional<frame_type> slice_type(rbsp_reader header, hevc_nal nal) {
  // The caller passes slice units alone, so the lower bound is enough. The extra flag has to be
  // skipped here, or the codes behind it would be read one bit off.
  const bool random_access = nal >= hevc_nal::first_irap_slice;
  if (random_access) header.skip_bits(1);  // no_output_of_prior_pics_flag
  header.read_ue();                        // slice_pic_parameter_set_id
  switch (header.read_ue()) {
    case 0: return frame_type::bidirectional;
    case 1: return frame_type::predicted;
    case 2: return random_access ? frame_type::key : frame_type::intra;
    default: return std::nullopt;
  }
}

void read_all_sei(byte_view data, sei_reader& sei, sei_mode mode) {
  std::size_t position = 0;
  while (const auto header = find_behind_start_code(data, position)) {
    const hevc_nal nal = hevc_nal_type(data[*header]);
    position = *header + hevc_nal_header_size;
    if (nal == hevc_nal::prefix_sei || nal == hevc_nal::suffix_sei) position += sei.parse_sei(data, position, mode);
  }
}

}  // namespace

std::optional<frame_type> hevc_get_frame_type(byte_view data, sei_reader& sei, sei_mode mode) {
  sei.clear();
  std::optional<frame_type> type;
  for (auto header = find_behind_start_code(data, 0); header; header = find_behind_start_code(data, *header)) {
    const hevc_nal nal = hevc_nal_type(data[*header]);
    rbsp_reader slice(data, *header + hevc_nal_header_size);
    const bool starts_picture = nal <= hevc_nal::last_slice && slice.read_flag();
    if (!starts_picture) continue;

    type = slice_type(slice, nal);
    if (!type || mode == sei_mode::skip) return type;
  }
  // A pass of its own reaches suffix messages too, which stand behind the slices.
  if (type) read_all_sei(data, sei, mode);
  return type;
}

}  // namespace ulvo
