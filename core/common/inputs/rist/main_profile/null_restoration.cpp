/*
 * Puts deleted null packets back into an RTP packet, within its own buffer. A header extension
 * holds a mask of the deleted positions; a packet without exactly that layout is left as it is.
 * The kept packets are first moved to the end of the restored space, then the stream is filled
 * from the front, and the extension disappears in the process.
 */
#include "inputs/rist/main_profile/null_restoration.h"

#include <bit>
#include <cstring>
#include <optional>

#include "foundation/log/log.h"
#include "ts/packet/ts_header.h"
#include "wire/rtp_header.h"

namespace ulvo {
namespace {

constexpr std::uint32_t extended_header_size = rtp_fixed_header_size + 8;
constexpr std::uint8_t rtp_extension_bit = 0x10;
constexpr std::uint16_t extension_name = 0x5249;  // "RI"
constexpr std::uint8_t mode_mask = 0xC0;
constexpr std::uint8_t mode_nulls_deleted = 0x80;
// Bit 6 stands for the first packet and bit 0 for the seventh.
constexpr std::uint8_t first_position_bit = 0x40;

std::optional<std::uint8_t> read_deletion_mask(byte_view packet) {
  const RTP_header header(packet);
  // With no contributing sources, the extension starts right behind the fixed header, where it is
  // read below.
  if (!header.extension || header.csrc_count != 0 || header.version != rtp_version ||
      header.payload_type != rtp_payload_type_mp2t || rtp_header_size(packet) != extended_header_size ||
      (packet.size() - extended_header_size) % ts_packet_size != 0) {
    return std::nullopt;
  }
  byte_reader in = reader_at(packet, rtp_fixed_header_size);
  const std::uint16_t name = in.u16_be();
  in.skip(sizeof(std::uint16_t));  // the length, which the header size has vouched for
  if (name != extension_name || (in.u8() & mode_mask) != mode_nulls_deleted) return std::nullopt;
  return in.u8();
}

// The mask ends early at a position that has neither a null nor a packet left to fill it.
std::size_t count_nulls(std::uint8_t mask, std::size_t kept) {
  // With mask 0x28 and three kept packets, the order is kept, null, kept, null, kept. The sixth
  // position finds nothing left and ends the loop with two nulls.
  std::size_t nulls = 0;
  for (unsigned position = first_position_bit; position != 0; position >>= 1) {
    if (mask & position) {
      ++nulls;
    } else if (kept-- == 0) {
      break;
    }
  }
  return nulls;
}

// The kept packets lie at the end of `stream`, so each moves forward into space that is already free.
void interleave_nulls(std::uint8_t* stream, std::uint8_t mask, std::size_t nulls) {
  // The next kept packet always lies `nulls` packets ahead, so source and target never overlap.
  // Once the last null is written, the remaining packets are already in place.
  for (unsigned position = first_position_bit; nulls > 0; position >>= 1, stream += ts_packet_size) {
    if (mask & position) {
      ts_write_null_packet(stream);
      --nulls;
    } else {
      std::memcpy(stream, stream + nulls * ts_packet_size, ts_packet_size);
    }
  }
}

}  // namespace

void RestoreNULLS(const buffer_ptr& packet) {
  const std::optional<std::uint8_t> mask = read_deletion_mask(packet.bytes());
  if (!mask) return;
  // Counts every bit of the mask, so it is an upper limit for count_nulls(). Checked before the
  // first write, so a refused packet stays intact.
  if (packet.size() + static_cast<std::size_t>(std::popcount(*mask)) * ts_packet_size > packet.room().size()) {
    ULVO_LOG_WARNING(log_module::general)
        << "rist_mp_utils::RestoreNULLS failed - buffer too small. nulls_mask=0x" << std::hex << int{*mask} << std::dec
        << " size=" << packet.capacity() << " this=" << &packet;
    return;
  }

  const std::size_t kept_bytes = packet.size() - extended_header_size;
  const std::size_t nulls = count_nulls(*mask, kept_bytes / ts_packet_size);
  std::uint8_t* const stream = packet.data() + rtp_fixed_header_size;
  // The two ranges may overlap, hence memmove. Without nulls this just closes the gap left by the
  // extension.
  std::memmove(stream + nulls * ts_packet_size, packet.data() + extended_header_size, kept_bytes);
  interleave_nulls(stream, *mask, nulls);
  packet.data()[0] &= static_cast<std::uint8_t>(~rtp_extension_bit);
  // Three kept packets and two nulls turn 584 bytes into 952.
  packet.set_size(rtp_fixed_header_size + nulls * ts_packet_size + kept_bytes);
}

}  // namespace ulvo
