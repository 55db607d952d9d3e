/*
 * Reads and edits an adaptation field in place inside its packet. The setters write straight
 * through the pointer, so the field must already be long enough, while PCR removal and stuffing
 * work on a span that is empty for a zero or oversized length byte. The marker search steps over
 * the optional fields that the flags announce, then walks the private data as descriptors.
 */
#include "ts/packet/adaptation_field.h"

#include <algorithm>
#include <array>

#include "ts/packet/descriptor.h"
#include "ts/packet/pcr.h"

namespace ulvo {
namespace {

constexpr std::size_t flags_offset = 1;
constexpr std::size_t splice_countdown_size = 1;

constexpr std::uint8_t ebp_descriptor_tag = 0xDF;
constexpr std::array<std::uint8_t, 4> ebp_format_identifier{'E', 'B', 'P', '0'};
constexpr std::uint8_t ebp_fragment_flag = 0x80;

/// The whole field with its length byte; empty when it claims more than a packet can hold.
byte_span editable_bytes(ts_af_editor af) {
  const std::size_t length = ts_af_view(af).length();
  if (length == 0 || length > af_max_length) return {};
  return {af.bytes, length + 1};
}

byte_view private_data(ts_af_view af) {
  if (!ts_af_has_private_data(af)) return {};
  std::size_t length_offset = af_pcr_offset;
  if (ts_af_has_pcr(af)) length_offset += af_pcr_size;
  if (ts_af_has_opcr(af)) length_offset += af_pcr_size;
  if (ts_af_has_splicing_point(af)) length_offset += splice_countdown_size;

  // With a PCR and a splice countdown this is byte 2 + 6 + 1 = 9, and the data starts at 10. The
  // last data byte has index length_offset + length, which may not pass 183, the last byte of the
  // packet.
  const std::size_t length = af.bytes[length_offset];
  if (length_offset + length > af_max_length) return {};
  return {af.bytes + length_offset + 1, length};
}

}  // namespace

void ts_af_set_flags(ts_af_editor af, std::uint8_t flags) {
  if (af.bytes) af.bytes[flags_offset] = flags;
}

void ts_af_set_discontinuity(ts_af_editor af) {
  if (af.bytes) af.bytes[flags_offset] |= af_flag_discontinuity;
}

void ts_af_set_pcr(ts_af_editor af, std::uint64_t pcr_27mhz) {
  if (!af.bytes) return;
  af.bytes[flags_offset] |= af_flag_pcr;
  // ts_write_pcr counts from the start of the packet, hence the step back over the header. 1000
  // ticks split into base 3 and extension 100.
  ts_write_pcr(pcr_27mhz / pcr_ticks_per_base, static_cast<int>(pcr_27mhz % pcr_ticks_per_base),
               af.bytes - ts_header_size);
}

void ts_af_put_raw_pcr(ts_af_editor af, std::span<const std::uint8_t, af_pcr_size> pcr) {
  if (!af.bytes) return;
  ts_af_set_flags(af, af_flag_pcr);
  std::ranges::copy(pcr, af.bytes + af_pcr_offset);
}

void ts_af_get_raw_pcr(ts_af_view af, std::span<std::uint8_t, af_pcr_size> pcr) {
  if (af.bytes) std::copy_n(af.bytes + af_pcr_offset, pcr.size(), pcr.begin());
}

void ts_af_remove_pcr(ts_af_editor af) {
  const std::span field = editable_bytes(af);
  if (field.empty() || !ts_af_has_pcr(af)) return;
  write_bits(field[flags_offset], af_flag_pcr, 0);
  // A non-empty span has at least two bytes, the length and the flags, so begin + 2 never passes
  // its end.
  std::shift_left(field.begin() + af_pcr_offset, field.end(), af_pcr_size);
}

void ts_af_fill_stuffing(ts_af_editor af) {
  const std::span field = editable_bytes(af);
  const std::size_t kept = af_pcr_offset + (ts_af_has_pcr(af) ? af_pcr_size : 0);
  if (field.size() > kept) std::ranges::fill(field.subspan(kept), ts_stuffing_byte);
}

bool ts_af_find_ebp_marker(ts_af_view af) {
  for (descriptor_loop loop(private_data(af)); const auto descriptor = loop.next();) {
    if (descriptor->tag != ebp_descriptor_tag) continue;
    const std::size_t flags_at = ebp_format_identifier.size();
    // The size test comes first because first() needs four bytes and the flags are the fifth.
    return descriptor->body.size() > flags_at &&
           std::ranges::equal(descriptor->body.first(flags_at), ebp_format_identifier) &&
           (descriptor->body[flags_at] & ebp_fragment_flag) != 0;
  }
  return false;
}

}  // namespace ulvo
