// Parsers that find the first picture in a piece of MPEG-2, H.264 or HEVC video and tell its type.
// They read the caller's bytes in place, and are meant to live on the stack for one buffer.
#pragma once

#include <optional>
#include <utility>

#include "ts/video/h264_sps.h"
#include "ts/video/sei_reader.h"

namespace ulvo {

enum class frame_type {
  other = 0,
  intra = 1,
  predicted = 2,
  bidirectional = 3,
  /// An intra picture at which decoding can start: IDR, IRAP, or behind an MPEG-2 sequence header.
  key = 5,
};

class video_es_parser {
 public:
  virtual ~video_es_parser() = default;

  /// Absent when there is no picture or its type cannot be read.
  virtual std::optional<frame_type> get_frame_type(sei_mode mode) = 0;

  byte_view data() const { return data_; }

  /// What the last get_frame_type found of SEI.
  sei_reader& sei() { return sei_; }

  /// Starts afresh on other bytes. Whoever holds the earlier SEI list keeps it.
  void reset(byte_view data, const sei_timing_settings* settings = nullptr, sei_timecode* timecode = nullptr) {
    data_ = data;
    sei_ = {settings, timecode};
  }

 protected:
  explicit video_es_parser(byte_view data, sei_reader sei = {}) : data_(data), sei_(std::move(sei)) {}

 private:
  byte_view data_;
  sei_reader sei_;
};

class mpgv_parser final : public video_es_parser {
 public:
  explicit mpgv_parser(byte_view data) : video_es_parser(data) {}

  /// MPEG-2 video has no SEI.
  std::optional<frame_type> get_frame_type(sei_mode mode) override;
};

class h264_parser final : public video_es_parser {
 public:
  explicit h264_parser(byte_view data, const sei_timing_settings* settings = nullptr, sei_timecode* timecode = nullptr)
      : video_es_parser(data, {settings, timecode}) {}

  /// Reads the SEI in front of the first slice. SP and SI slices have no type here.
  std::optional<frame_type> get_frame_type(sei_mode mode) override;
  /// Reads the SPS whose start code, of either length, is at `position`. Absent when there is none or it does
  /// not give a picture size. Of a VUI that is cut short, the groups of fields that are whole are taken.
  std::optional<h264_sps_info> parse_sps(std::size_t position = 0) const;
};

/// Unless SEI is skipped, this goes through all the data and gives the type of its last picture. It assumes that
/// the stream's slice headers have no extra bits.
std::optional<frame_type> hevc_get_frame_type(byte_view data, sei_reader& sei, sei_mode mode);

class hevc_parser final : public video_es_parser {
 public:
  explicit hevc_parser(byte_view data) : video_es_parser(data) {}

  std::optional<frame_type> get_frame_type(sei_mode mode) override { return hevc_get_frame_type(data(), sei(), mode); }
};

/// The byte behind the start code of an MPEG-2 sequence header.
inline constexpr std::uint8_t mpgv_sequence_header_code = 0xB3;

}  // namespace ulvo
