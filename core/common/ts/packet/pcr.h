// The program clock reference of a packet: a 33-bit base at 90 kHz and a 9-bit extension that refines it to 27 MHz.
#pragma once

#include <cstdint>
#include <optional>

#include "ts/packet/adaptation_field.h"

namespace ulvo {

inline constexpr std::int64_t pcr_ticks_per_base = 300;
/// PCR bases, PTS and DTS wrap here.
inline constexpr std::int64_t ts_clock_modulus = std::int64_t{1} << 33;

struct ts_pcr {
  std::int64_t base = 0;
  int extension = 0;

  constexpr std::int64_t ticks_27mhz() const { return base * pcr_ticks_per_base + extension; }
};

/// Absent without the sync byte, in a null packet, and when the adaptation field has no PCR or no room for one.
constexpr std::optional<ts_pcr> ts_get_pcr(const std::uint8_t* packet) {
  const ts_af_view af = ts_adaptation_field(packet);
  if (!ts_af_has_pcr(af) || af.length() <= af_pcr_size) return std::nullopt;
  if (!ts_has_sync_byte(packet) || ts_get_pid(packet) == ts_null_pid) return std::nullopt;
  const std::uint8_t* field = af.bytes + af_pcr_offset;
  return ts_pcr{.base = std::int64_t{read_u32_be(field)} << 1 | field[4] >> 7,
                .extension = read_u16_be(field + 4) & 0x01FF};
}

/// ts_get_pcr with a status: 0 and both values, or -1 and nothing written.
constexpr int ts_read_pcr(std::uint64_t& base, int& extension, const std::uint8_t* packet) {
  const std::optional<ts_pcr> pcr = ts_get_pcr(packet);
  if (!pcr) return -1;
  base = static_cast<std::uint64_t>(pcr->base);
  extension = pcr->extension;
  return 0;
}

/// Writes the six PCR bytes of a packet that has room for them. No flag or length is touched.
void ts_write_pcr(std::uint64_t base, int extension, std::uint8_t* packet);

/// As ts_write_pcr, keeping the reserved bits and the extension.
void ts_write_pcr_base(std::uint64_t base, std::uint8_t* packet);

/// Clears the PCR flag and leaves the PCR's bytes. False when the flag was not set.
bool ts_clear_pcr_flag(std::uint8_t* packet);

/// The first PCR of a buffer at 27 MHz; 0 when it has none, -1 for a null buffer.
std::int64_t ts_find_first_pcr(byte_view buffer);

/// a - b at 27 MHz, where a is the later value and the clock may have wrapped between them.
constexpr std::uint64_t pcr27_diff(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t modulus = ts_clock_modulus * pcr_ticks_per_base;
  return a < b ? a + modulus - b : a - b;
}

}  // namespace ulvo
