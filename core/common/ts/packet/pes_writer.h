// Writers of a PES header. They edit through views, and write nothing that does not fit in the view.
#pragma once

#include <cstdint>

#include "ts/packet/pes_header.h"

namespace ulvo {

/// The bytes from the optional header (PES byte 6) on.
struct pes_optional_header_view {
  byte_span bytes;
};

/// The bytes from the start code on.
struct pes_header_view {
  byte_span bytes;

  pes_optional_header_view optional_header() const;
};

void pes_set_start_code(pes_header_view pes);
void pes_set_stream_id(pes_header_view pes, std::uint8_t stream_id);
void pes_set_packet_length(pes_header_view pes, std::uint16_t length);

/// Writes a field of several bits.
void pes_opt_set(pes_optional_header_view header, pes_opt_field field, unsigned value);
/// Raises a one-bit flag.
void pes_opt_set_flag(pes_optional_header_view header, pes_opt_field flag);

/// These write only a timestamp that PTS_DTS_flags announces.
void pes_write_pts(pes_optional_header_view header, std::int64_t pts);
void pes_write_dts(pes_optional_header_view header, std::int64_t dts);

/// Writes a five-byte timestamp field: a four-bit prefix, the low 33 bits and the marker bits.
void pes_encode_timestamp(std::uint8_t* field, unsigned prefix, std::int64_t timestamp);

}  // namespace ulvo
