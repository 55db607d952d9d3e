/*
 * Fills in a PES header field by field, each setter checking that its bytes lie within the view.
 * The timestamp writers read PTS_DTS_flags back from the header, so those flags must be set before
 * the times are written.
 */
#include "ts/packet/pes_writer.h"

namespace ulvo {
namespace {

constexpr unsigned dts_prefix = 1;
constexpr unsigned marker_bit = 1;

void write_timestamp(pes_optional_header_view header, std::size_t pes_offset, unsigned prefix, std::int64_t timestamp) {
  // The named offsets count from the PES start but the view begins at byte 6, so the PTS lies at 3
  // and the DTS at 8.
  const std::size_t offset = pes_offset - pes_optional_header_offset;
  if (header.bytes.size() >= offset + pes_timestamp_size)
    pes_encode_timestamp(&header.bytes[offset], prefix, timestamp);
}

}  // namespace

pes_optional_header_view pes_header_view::optional_header() const {
  if (bytes.size() < pes_optional_header_offset) return {};
  return {bytes.subspan(pes_optional_header_offset)};
}

void pes_set_start_code(pes_header_view pes) {
  if (pes.bytes.size() < pes_stream_id_offset) return;
  pes.bytes[0] = 0;
  // As 16 bits the start code is 00 01, which completes 00 00 01 with the byte before.
  write_u16_be(&pes.bytes[1], pes_start_code);
}

void pes_set_stream_id(pes_header_view pes, std::uint8_t stream_id) {
  if (pes.bytes.size() > pes_stream_id_offset) pes.bytes[pes_stream_id_offset] = stream_id;
}

void pes_set_packet_length(pes_header_view pes, std::uint16_t length) {
  if (pes.bytes.size() >= pes_optional_header_offset) write_u16_be(&pes.bytes[pes_packet_length_offset], length);
}

void pes_opt_set(pes_optional_header_view header, pes_opt_field field, unsigned value) {
  if (field.byte < header.bytes.size()) write_bits(header.bytes[field.byte], field.mask, value << field.shift);
}

// One-bit fields have a shift of 0, so the mask itself serves as the value that sets the bit.
void pes_opt_set_flag(pes_optional_header_view header, pes_opt_field flag) { pes_opt_set(header, flag, flag.mask); }

void pes_write_pts(pes_optional_header_view header, std::int64_t pts) {
  const std::uint8_t present = pes_opt_get(header.bytes, pes_opt::pts_dts_flags);
  // The flags double as the prefix: 2 for a PTS alone, 3 when a DTS follows.
  if ((present & pes_has_pts) != 0) write_timestamp(header, pes_pts_offset, present, pts);
}

void pes_write_dts(pes_optional_header_view header, std::int64_t dts) {
  const std::uint8_t present = pes_opt_get(header.bytes, pes_opt::pts_dts_flags);
  if (present == (pes_has_pts | pes_has_dts)) write_timestamp(header, pes_dts_offset, dts_prefix, dts);
}

void pes_encode_timestamp(std::uint8_t* field, unsigned prefix, std::int64_t timestamp) {
  if (!field) return;
  // Bits 32 to 30, 29 to 15 and 14 to 0 are each followed by a marker bit. With prefix 2, 90000
  // becomes 21 00 05 BF 21.
  const auto bits = static_cast<std::uint64_t>(timestamp);
  field[0] = static_cast<std::uint8_t>(prefix << 4 | (bits >> 29 & 0x0E) | marker_bit);
  write_u16_be(field + 1, static_cast<std::uint16_t>(bits >> 14 | marker_bit));
  write_u16_be(field + 3, static_cast<std::uint16_t>(bits << 1 | marker_bit));
}

}  // namespace ulvo
