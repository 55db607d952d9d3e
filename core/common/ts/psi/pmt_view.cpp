#include "ts/psi/pmt_view.h"

#include <algorithm>
#include <cstring>

#include "ts/packet/descriptor.h"
#include "ts/psi/section_in_packet.h"

namespace ulvo {
namespace {

/// Splits off entries up to the first that does not fit, which fails the reader.
std::vector<byte_view> read_entries(byte_reader& in) {
  std::vector<byte_view> entries;
  while (!in.empty()) {
    const byte_view entry = in.bytes(pmt_es_header_size + pmt_es_info_length(in.rest()));
    if (in.ok()) entries.push_back(entry);
  }
  return entries;
}

}  // namespace

pmt_reader::pmt_reader(byte_view section, bool collect) : section_reader(section) {
  if (!collect || table_id() != pmt_table_id || !current_next()) return;

  byte_reader body(body_from(pmt_header_size));
  for (descriptor_loop loop(body.block_at_most(program_info_length()).rest()); const auto found = loop.next();) {
    descriptors_.push_back(found->bytes);
  }
  if (first_es_offset() <= ts_packet_size) entries_ = read_entries(body);
}

std::optional<std::vector<byte_view>> pmt_reader::checked_entries() const {
  if (!is_whole() || size() < first_es_offset() + section_crc_size) return std::nullopt;
  byte_reader in(body_from(first_es_offset()));
  std::vector<byte_view> entries = read_entries(in);
  if (!in.ok()) return std::nullopt;
  return entries;
}

void pmt_writer::set_program_info_length(std::uint16_t length) {
  // The standard fixes the two top bits of this length at zero.
  constexpr std::uint16_t usable_bits = 0x03FF;
  set_reserved_10();
  set_length_field(pmt_program_info_length_offset, length & usable_bits);
}

bool pmt_append_es(pmt_writer writer, std::uint16_t pid, std::uint8_t stream_type) {
  constexpr std::uint16_t longest_extendable = 162;
  const section_reader header(writer.bytes());
  if (!header.crc() || header.section_length() > longest_extendable) return false;
  if (header.size() + pmt_es_header_size > writer.bytes().size()) return false;

  pmt_es_writer(writer.bytes().subspan(header.size() - section_crc_size)).set_entry(stream_type, pid);
  writer.set_section_length(static_cast<std::uint16_t>(header.section_length() + pmt_es_header_size));
  return true;
}

bool pmt_keep_streams(std::uint8_t* packet, const std::set<std::uint16_t>& pids) {
  const byte_span section = ts_section_start(packet);
  const pmt_reader pmt(section);
  const auto entries = pmt.checked_entries();
  if (pmt.table_id() != pmt_table_id || !entries) return false;

  std::size_t end = pmt.first_es_offset();
  for (const byte_view entry : *entries) {
    if (!pids.contains(pmt_es_pid(entry))) continue;
    std::memmove(&section[end], entry.data(), entry.size());
    end += entry.size();
  }
  const std::size_t new_size = end + section_crc_size;
  if (new_size == pmt.size()) return true;

  section_writer(section).set_length_with_fixed_bits(static_cast<std::uint16_t>(new_size - section_prefix_size));
  section_update_crc(section);
  std::ranges::fill(section.subspan(new_size), ts_stuffing_byte);
  return true;
}

}  // namespace ulvo
