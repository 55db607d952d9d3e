/*
 * Writes, clears and searches for PCRs through a pointer to the start of the packet. The full
 * write goes through ts_write_pcr_base, which leaves the reserved bits and extension alone.
 */
#include "ts/packet/pcr.h"

namespace ulvo {
namespace {

constexpr std::size_t pcr_offset = ts_header_size + af_pcr_offset;
constexpr unsigned pcr_reserved_bits = 0x7E00;
constexpr unsigned pcr_extension_mask = 0x01FF;

}  // namespace

void ts_write_pcr(std::uint64_t base, int extension, std::uint8_t* packet) {
  if (!packet) return;
  // Bit 15 stays zero here, since it belongs to the lowest bit of the base. ts_write_pcr_base
  // fills it in afterwards, so it has to run second or this write would erase that bit.
  const unsigned tail = pcr_reserved_bits | (static_cast<unsigned>(extension) & pcr_extension_mask);
  write_u16_be(packet + pcr_offset + 4, static_cast<std::uint16_t>(tail));
  ts_write_pcr_base(base, packet);
}

void ts_write_pcr_base(std::uint64_t base, std::uint8_t* packet) {
  if (!packet) return;
  write_u32_be(packet + pcr_offset, static_cast<std::uint32_t>(base >> 1));
  write_bits(packet[pcr_offset + 4], 0x80, static_cast<unsigned>(base << 7));
}

bool ts_clear_pcr_flag(std::uint8_t* packet) {
  const ts_af_editor af = ts_adaptation_field(packet);
  if (!ts_has_sync_byte(packet) || !ts_af_has_pcr(af)) return false;
  ts_af_set_flags(af, static_cast<std::uint8_t>(ts_af_view(af).flags() & ~af_flag_pcr));
  return true;
}

std::int64_t ts_find_first_pcr(byte_view buffer) {
  if (!buffer.data()) return -1;
  for (const std::uint8_t* packet : ts_packets(buffer)) {
    if (const auto pcr = ts_get_pcr(packet)) return pcr->ticks_27mhz();
  }
  return 0;
}

}  // namespace ulvo
