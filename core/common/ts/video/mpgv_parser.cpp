#include "ts/video/annexb.h"
#include "ts/video/video_es_parser.h"

namespace ulvo {
namespace {

constexpr std::uint8_t picture_start_code = 0x00;

/// The fixed part of a picture header; a picture counts only when more than this follows its start code.
constexpr std::size_t picture_header_size = 4;

frame_type picture_type(byte_view header, bool behind_sequence_header) {
  // Ten bits of temporal_reference come before picture_coding_type.
  switch ((header[1] >> 3) & 0x07) {
    case 1: return behind_sequence_header ? frame_type::key : frame_type::intra;
    case 2: return frame_type::predicted;
    case 3: return frame_type::bidirectional;
    default: return frame_type::other;
  }
}

}  // namespace

std::optional<frame_type> mpgv_parser::get_frame_type(sei_mode /*mode*/) {
  bool behind_sequence_header = false;
  for (auto code = find_behind_start_code(data(), 0); code; code = find_behind_start_code(data(), *code)) {
    if (data()[*code] == mpgv_sequence_header_code) behind_sequence_header = true;
    if (data()[*code] != picture_start_code) continue;

    const byte_view header = data().subspan(*code + 1);
    if (header.size() <= picture_header_size) break;
    return picture_type(header, behind_sequence_header);
  }
  return std::nullopt;
}

}  // namespace ulvo
