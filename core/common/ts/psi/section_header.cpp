#include "ts/psi/section_header.h"

#include "ts/packet/crc32_mpeg2.h"

namespace ulvo {

std::optional<std::uint32_t> section_reader::crc() const {
  if (section_length() < section_crc_size || !is_whole()) return std::nullopt;
  return reader_at(bytes_, size() - section_crc_size).u32_be();
}

byte_view section_reader::body_from(std::size_t offset) const {
  if (size() < offset + section_crc_size) return {};
  return reader_at(bytes_, offset).block_at_most(size() - section_crc_size - offset).rest();
}

void field_editor::set_bits(std::size_t offset, unsigned mask, unsigned bits) {
  if (offset < bytes_.size()) write_bits(bytes_[offset], mask, bits);
}

void field_editor::set_pid_field(std::size_t offset, std::uint16_t pid) {
  if (offset + sizeof pid <= bytes_.size()) write_pid_field(&bytes_[offset], pid);
}

void field_editor::set_length_field(std::size_t offset, std::uint16_t length) {
  if (offset + sizeof length <= bytes_.size()) write_length_field(&bytes_[offset], length);
}

void section_writer::set_length_with_fixed_bits(std::uint16_t length) {
  set_syntax_indicator();
  clear_zero_bit();
  set_reserved_1();
  set_section_length(length);
}

void section_update_crc(byte_span section) {
  const section_reader header(section);
  if (!header.crc()) return;
  const std::size_t covered = header.size() - section_crc_size;
  writer_at(section, covered).u32_be(crc32_mpeg2(section.first(covered)));
}

}  // namespace ulvo
