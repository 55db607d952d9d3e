/*
 * Finds the type of the first picture in H.264 data by walking its NAL units up to the first
 * slice. SEI units passed on the way go to the parser's SEI reader, which is cleared at the start
 * of a call, so messages behind that slice are not read.
 */
#include "ts/video/annexb.h"
#include "ts/video/video_es_parser.h"

namespace ulvo {
namespace {

std::optional<frame_type> slice_type(rbsp_reader header, h264_nal nal) {
  header.read_ue();  // first_mb_in_slice
  // The higher number of each pair says that all slices of the picture have this type.
  switch (header.read_ue()) {
    case 0:
    case 5: return frame_type::predicted;
    case 1:
    case 6: return frame_type::bidirectional;
    case 2:
    case 7: return nal == h264_nal::idr_slice ? frame_type::key : frame_type::intra;
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<frame_type> h264_parser::get_frame_type(sei_mode mode) {
  sei().clear();
  std::size_t position = 0;
  while (const auto header = find_behind_start_code(data(), position)) {
    const h264_nal nal = h264_nal_type(data()[*header]);
    position = *header + h264_nal_header_size;
    if (nal == h264_nal::slice || nal == h264_nal::slice_partition_a || nal == h264_nal::idr_slice) {
      return slice_type(rbsp_reader(data(), position), nal);
    }
    // A malformed message gives 0 here, and the search then goes on just behind the NAL header.
    if (nal == h264_nal::sei) position += sei().parse_sei(data(), position, mode);
  }
  return std::nullopt;
}

}  // namespace ulvo
