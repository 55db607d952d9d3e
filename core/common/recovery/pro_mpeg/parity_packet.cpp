/*
 * Turns the FEC header behind the RTP header into a parity_packet, and refuses one whose fields
 * give no usable range of sequence numbers.
 */
#include "recovery/pro_mpeg/parity_packet.h"

#include "wire/rtp_header.h"

namespace ulvo::pro_mpeg {
namespace {

constexpr int max_span = 400;  // a matrix of 20 by 20
constexpr uint8_t payload_type_mask = 0x7F;
constexpr uint8_t row_bit = 0x40;

}  // namespace

std::optional<parity_packet> parse_fec_header(const buffer_ptr& packet) {
  const std::optional<uint32_t> header_size = ulvo::rtp_header_size(packet.bytes());
  if (!header_size) return std::nullopt;

  parity_packet parity{.rtp_header_size = *header_size, .buffer = packet};
  byte_reader in = reader_at(packet.bytes(), *header_size);
  parity.first = in.u16_be();
  parity.length_recovery = in.u16_be();
  parity.payload_type_recovery = in.u8() & payload_type_mask;
  in.skip(3);  // mask
  parity.timestamp_recovery = in.u32_be();
  parity.is_row = (in.u8() & row_bit) != 0;
  parity.step = in.u8();
  parity.count = in.u8();
  in.skip(1);  // extension of the sequence number
  parity.payload = in.rest();

  // A column with step 10 and count 5 spans 10 * 4 = 40, so from 100 it ends at 140; a row with
  // step 1 and count 10 spans 9. A zero step or count gives a span below 1 and is refused.
  const int span = parity.is_row ? parity.step * parity.count - 1 : parity.step * (parity.count - 1);
  if (!in.ok() || span < 1 || span > max_span) return std::nullopt;
  parity.last = static_cast<uint16_t>(parity.first + span);
  return parity;
}

}  // namespace ulvo::pro_mpeg
