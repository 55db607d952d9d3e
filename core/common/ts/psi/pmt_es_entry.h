// One elementary stream of a PMT: stream_type, elementary_PID, ES_info_length and its descriptors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ts/psi/section_header.h"

namespace ulvo {

inline constexpr std::size_t pmt_es_header_size = 5;
inline constexpr std::size_t pmt_es_pid_offset = 1;
inline constexpr std::size_t pmt_es_info_length_offset = 3;

inline constexpr std::uint8_t stream_type_private_pes = 0x06;
inline constexpr std::uint8_t stream_type_hevc = 0x24;
inline constexpr std::uint8_t stream_type_scte35 = 0x86;

inline constexpr std::uint8_t language_descriptor_tag = 10;
/// A three-letter ISO 639 code and the audio_type byte.
inline constexpr std::size_t language_size = 4;

// These take the bytes from an entry's start on, and give 0 or nothing for what lies outside them.
std::uint16_t pmt_es_pid(byte_view entry);
std::uint16_t pmt_es_info_length(byte_view entry);
byte_view pmt_es_descriptors(byte_view entry);

/// The stream_type, with private data that is registered as HEVC reported as HEVC.
std::uint8_t pmt_es_stream_type_resolved(byte_view entry);

/// The four language bytes when the first descriptor names exactly one language; else empty.
std::string pmt_es_language(byte_view entry);

/// The number in a set_reserved_ name is the byte that holds those reserved bits.
class pmt_es_writer : public field_editor {
 public:
  using field_editor::field_editor;

  void set_stream_type(std::uint8_t type) { set_u8(0, type); }
  void set_reserved_1() { raise_bits(pmt_es_pid_offset, pid_field_reserved_bits); }
  void set_pid(std::uint16_t pid) { set_pid_field(pmt_es_pid_offset, pid); }
  void set_reserved_3() { raise_bits(pmt_es_info_length_offset, length_field_reserved_bits); }
  void set_es_info_length(std::uint16_t length);
  void set_descriptors(byte_view descriptors) { writer_at(bytes(), pmt_es_header_size).bytes(descriptors); }

  /// Writes every field.
  void set_entry(std::uint8_t stream_type, std::uint16_t pid, byte_view descriptors = {});
};

inline void pmt_es_set_pid(byte_span entry, std::uint16_t pid) { pmt_es_writer(entry).set_pid(pid); }

class pmt_es_entry {
 public:
  static constexpr std::uint16_t absent_field = 0xFFFF;

  pmt_es_entry() = default;
  /// With `keep_raw` the entry holds a copy. Otherwise the bytes must outlive it and its copies.
  pmt_es_entry(byte_view bytes, bool keep_raw);

  byte_view bytes() const { return copy_.empty() ? borrowed_ : byte_view(copy_); }

  /// -1 for an entry without bytes, whose other fields are absent_field.
  int stream_type() const { return bytes().empty() ? -1 : bytes()[0]; }
  std::uint16_t elementary_pid() const { return bytes().empty() ? absent_field : pmt_es_pid(bytes()); }
  std::uint16_t es_info_length() const { return bytes().empty() ? absent_field : pmt_es_info_length(bytes()); }
  byte_view descriptors() const { return pmt_es_descriptors(bytes()); }

  /// Up to four bytes of the first language descriptor.
  std::optional<std::string> find_language() const;

  /// False when there are no descriptors or they do not fit.
  bool copy_descriptors(byte_span destination) const;

  /// Descriptors count only by their length. An entry without bytes equals nothing.
  bool operator==(const pmt_es_entry& other) const;

 private:
  byte_view borrowed_;
  std::vector<std::uint8_t> copy_;
};

}  // namespace ulvo
