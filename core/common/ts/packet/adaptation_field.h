// The adaptation field of a transport-stream packet (ISO/IEC 13818-1, 2.4.3.4). It has view types of
// its own so that a packet cannot be passed where its adaptation field is meant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "ts/packet/ts_header.h"

namespace ulvo {

inline constexpr std::uint8_t af_flag_discontinuity = 0x80;
inline constexpr std::uint8_t af_flag_random_access = 0x40;
inline constexpr std::uint8_t af_flag_es_priority = 0x20;
inline constexpr std::uint8_t af_flag_pcr = 0x10;
inline constexpr std::uint8_t af_flag_opcr = 0x08;
inline constexpr std::uint8_t af_flag_splicing_point = 0x04;
inline constexpr std::uint8_t af_flag_private_data = 0x02;
inline constexpr std::uint8_t af_flag_extension = 0x01;

inline constexpr std::size_t af_max_length = ts_packet_size - ts_header_size - 1;
inline constexpr std::size_t af_pcr_offset = 2;
inline constexpr std::size_t af_pcr_size = 6;

/// Points at the adaptation_field_length of a whole packet, or at nothing.
struct ts_af_view {
  const std::uint8_t* bytes = nullptr;

  constexpr std::size_t length() const { return bytes ? bytes[0] : 0; }
  /// An empty field has no flags byte.
  constexpr std::uint8_t flags() const { return length() > 0 ? bytes[1] : 0; }
};

/// The writable form of ts_af_view.
struct ts_af_editor {
  std::uint8_t* bytes = nullptr;

  constexpr operator ts_af_view() const { return {bytes}; }
};

/// Points at nothing when the packet has no adaptation field.
constexpr ts_af_view ts_adaptation_field(const std::uint8_t* packet) {
  return {ts_has_adaptation_field(packet) ? packet + ts_header_size : nullptr};
}

constexpr ts_af_editor ts_adaptation_field(std::uint8_t* packet) {
  return {ts_has_adaptation_field(packet) ? packet + ts_header_size : nullptr};
}

constexpr bool ts_af_has_discontinuity(ts_af_view af) { return (af.flags() & af_flag_discontinuity) != 0; }
constexpr bool ts_af_has_random_access(ts_af_view af) { return (af.flags() & af_flag_random_access) != 0; }
constexpr bool ts_af_has_es_priority(ts_af_view af) { return (af.flags() & af_flag_es_priority) != 0; }
constexpr bool ts_af_has_pcr(ts_af_view af) { return (af.flags() & af_flag_pcr) != 0; }
constexpr bool ts_af_has_opcr(ts_af_view af) { return (af.flags() & af_flag_opcr) != 0; }
constexpr bool ts_af_has_splicing_point(ts_af_view af) { return (af.flags() & af_flag_splicing_point) != 0; }
constexpr bool ts_af_has_private_data(ts_af_view af) { return (af.flags() & af_flag_private_data) != 0; }
constexpr bool ts_af_has_extension(ts_af_view af) { return (af.flags() & af_flag_extension) != 0; }

// The same tests on a pointer to the flags byte. They give the masked bit.
constexpr int af_flags_has_discontinuity(const std::uint8_t* flags) {
  return flags ? *flags & af_flag_discontinuity : 0;
}
constexpr int af_flags_has_random_access(const std::uint8_t* flags) {
  return flags ? *flags & af_flag_random_access : 0;
}
constexpr int af_flags_has_es_priority(const std::uint8_t* flags) { return flags ? *flags & af_flag_es_priority : 0; }
constexpr int af_flags_has_pcr(const std::uint8_t* flags) { return flags ? *flags & af_flag_pcr : 0; }
constexpr int af_flags_has_extension(const std::uint8_t* flags) { return flags ? *flags & af_flag_extension : 0; }

void ts_af_set_flags(ts_af_editor af, std::uint8_t flags);
void ts_af_set_discontinuity(ts_af_editor af);

/// Sets the PCR flag and the PCR. The caller has made the field long enough.
void ts_af_set_pcr(ts_af_editor af, std::uint64_t pcr_27mhz);

/// Stores six PCR bytes and clears every flag but the PCR's.
void ts_af_put_raw_pcr(ts_af_editor af, std::span<const std::uint8_t, af_pcr_size> pcr);
void ts_af_get_raw_pcr(ts_af_view af, std::span<std::uint8_t, af_pcr_size> pcr);

/// Clears the PCR flag and moves the later fields over the PCR. The field keeps its length.
void ts_af_remove_pcr(ts_af_editor af);

/// Overwrites everything behind the flags, and behind the PCR if there is one, with stuffing.
void ts_af_fill_stuffing(ts_af_editor af);

/// Whether the private data holds an encoder boundary point that starts a fragment.
bool ts_af_find_ebp_marker(ts_af_view af);

}  // namespace ulvo
