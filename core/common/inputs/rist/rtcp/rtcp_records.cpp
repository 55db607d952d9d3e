/*
 * Converts RTCP headers, sender infos, report blocks and CNAME items between their fields and
 * network byte order. rtcp_write_opening joins these pieces into the start of a compound packet,
 * and rtcp_empty_opening_size tells beforehand how long that start is without a report block.
 * Sizes and written bytes are worked out separately, so a change to a record's layout must be made
 * in both.
 */
#include "inputs/rist/rtcp/rtcp_records.h"

#include "foundation/version.h"
#include "inputs/rist/peer_names.h"
#include "platform/target.h"

namespace ulvo {
namespace {

constexpr int version_shift = 6;
constexpr std::uint8_t padding_bit = 0x20;
constexpr std::uint8_t count_mask = 0x1F;

constexpr std::uint8_t cname_item_type = 1;
constexpr std::size_t item_header_size = 2;
constexpr std::size_t max_item_text = 255;

// The body must be a whole number of words, or the division would cut the length short. An empty
// report gives 8 / 4 - 1 = 1, and one with a block (8 + 24) / 4 - 1 = 7.
constexpr std::uint16_t length_for_body(std::uint32_t body_size) {
  return static_cast<std::uint16_t>((RTCP_header::size_of + body_size) / rtcp_word_size - 1);
}

std::uint32_t item_size(std::string_view cname) { return rtcp_sdes_words(cname) * rtcp_word_size; }

}  // namespace

// In RTP this byte is the marker bit and the payload type, so an RTP packet is mistaken for RTCP
// only if it has the marker set and a payload type from 72 to 76 (200 - 128 = 72).
bool has_rtcp_type(byte_view packet) {
  const rtcp_type type{reader_at(packet, 1).u8()};
  return type >= rtcp_type::sender_report && type <= rtcp_type::application;
}

RTCP_header RTCP_header::parse(byte_reader& in) {
  const std::uint8_t first = in.u8();
  // The members of a braced list are initialized in order, so the order of the reads here is the
  // order of the bytes on the wire. The caller has to ask the reader whether there were enough of
  // them.
  return {.version = static_cast<std::uint8_t>(first >> version_shift),
          .padding = (first & padding_bit) != 0,
          .count = static_cast<std::uint8_t>(first & count_mask),
          .packet_type = rtcp_type{in.u8()},
          .length = in.u16_be(),
          .ssrc = in.u32_be()};
}

void RTCP_header::write(byte_writer& out) const {
  out.u8(static_cast<std::uint8_t>(version << version_shift | (padding ? padding_bit : 0) | (count & count_mask)));
  out.u8(static_cast<std::uint8_t>(packet_type));
  out.u16_be(length);
  out.u32_be(ssrc);
}

bool rtcp_header_is_generic_nack(const RTCP_header& header) {
  return header.version == rtp_version && header.packet_type == rtcp_type::transport_feedback &&
         header.count == rtcp_generic_nack_format;
}

// The header cannot tell RIST's request from another application's packet of subtype 0; the name
// behind it decides.
bool rtcp_header_is_range_nack(const RTCP_header& header) {
  return header.version == rtp_version && header.packet_type == rtcp_type::application &&
         header.count == rtcp_range_nack_subtype;
}

sender_info sender_info::parse(byte_reader& in) {
  return {.ntp_timestamp = in.u64_be(),
          .rtp_timestamp = in.u32_be(),
          .packet_count = in.u32_be(),
          .octet_count = in.u32_be()};
}

void rtcp_report_block::write(byte_writer& out) const {
  out.u32_be(ssrc);
  // The fraction and the 24-bit total share one word, which keeps the block at the 24 bytes of
  // size_of.
  out.u8(fraction_lost);
  out.u24_be(static_cast<std::uint32_t>(cumulative_lost));
  out.u32_be(extended_highest_seq);
  out.u32_be(jitter);
  out.u32_be(lsr);
  out.u32_be(dlsr);
}

const std::string& rtcp_cname() {
  // Built once, so the size computed for a packet and the text written into it agree.
  static const std::string cname =
      std::string("ulvo") + version_build_text() + '@' + platform_name(platform::target_code);
  return cname;
}

// The item ends with at least one zero byte, so a text that fills its last word gets another.
std::uint8_t rtcp_sdes_words(std::string_view cname) {
  // A name of 17 bytes takes 19 / 4 + 1 = 5 words and leaves one byte of padding; one of 18 takes
  // 20 / 4 + 1 = 6 and leaves four. The longest text gives 65 words, which fits the return type.
  return static_cast<std::uint8_t>((item_header_size + std::min(cname.size(), max_item_text)) / rtcp_word_size + 1);
}

void rtcp_write_cname(std::string_view cname, byte_writer& out) {
  // Cut first, as the length byte cannot hold more than 255.
  const std::string_view text = cname.substr(0, max_item_text);
  out.u8(cname_item_type);
  out.u8(static_cast<std::uint8_t>(text.size()));
  out.text(text);
  out.fill(item_size(text) - item_header_size - text.size());
}

void rtcp_write_opening(std::uint32_t ssrc, const rtcp_report_block* block, byte_writer& out) {
  const std::uint8_t blocks = block ? 1 : 0;
  const RTCP_header report{.count = blocks,
                           .packet_type = rtcp_type::receiver_report,
                           .length = length_for_body(blocks * rtcp_report_block::size_of),
                           .ssrc = ssrc};
  report.write(out);
  if (block) block->write(out);

  // The SSRC field of this header already belongs to the one chunk described, so the CNAME item
  // follows directly.
  const RTCP_header description{.count = 1,
                                .packet_type = rtcp_type::source_description,
                                .length = length_for_body(item_size(rtcp_cname())),
                                .ssrc = ssrc};
  description.write(out);
  rtcp_write_cname(rtcp_cname(), out);
}

std::uint32_t rtcp_empty_opening_size() { return 2 * RTCP_header::size_of + item_size(rtcp_cname()); }

}  // namespace ulvo
