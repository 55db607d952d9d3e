/*
 * Reads and writes one stream entry of a PMT: a five-byte header and the descriptors behind it.
 * The free functions work on raw bytes, and pmt_es_entry calls them on bytes that it borrows or
 * owns.
 */
#include "ts/psi/pmt_es_entry.h"

#include <algorithm>
#include <array>

#include "ts/packet/descriptor.h"

namespace ulvo {
namespace {

constexpr std::uint8_t registration_descriptor_tag = 5;
constexpr std::array<std::uint8_t, 4> hevc_format_identifier{'H', 'E', 'V', 'C'};

}  // namespace

// The mask removes the reserved bits above the PID: E1 00 gives 0x0100.
std::uint16_t pmt_es_pid(byte_view entry) { return reader_at(entry, pmt_es_pid_offset).u16_be() & pid_field_mask; }

std::uint16_t pmt_es_info_length(byte_view entry) {
  return reader_at(entry, pmt_es_info_length_offset).u16_be() & length_field_mask;
}

byte_view pmt_es_descriptors(byte_view entry) {
  return reader_at(entry, pmt_es_header_size).block_at_most(pmt_es_info_length(entry)).rest();
}

std::uint8_t pmt_es_stream_type_resolved(byte_view entry) {
  const std::uint8_t type = byte_reader(entry).u8();
  if (type != stream_type_private_pes) return type;
  for (descriptor_loop loop(pmt_es_descriptors(entry)); const auto descriptor = loop.next();) {
    // The body must be exactly these four letters, as the comparison includes the length.
    if (descriptor->tag == registration_descriptor_tag &&
        std::ranges::equal(descriptor->body, hevc_format_identifier)) {
      return stream_type_hevc;
    }
  }
  return type;
}

std::string pmt_es_language(byte_view entry) {
  const auto first = descriptor_loop(pmt_es_descriptors(entry)).next();
  // Looks no further than the first descriptor. Two languages make a body of 8 bytes and give an
  // empty string.
  if (!first || first->tag != language_descriptor_tag || first->body.size() != language_size) return {};
  return {first->body.begin(), first->body.end()};
}

void pmt_es_writer::set_es_info_length(std::uint16_t length) {
  set_reserved_3();
  set_length_field(pmt_es_info_length_offset, length);
}

void pmt_es_writer::set_entry(std::uint8_t stream_type, std::uint16_t pid, byte_view descriptors) {
  set_stream_type(stream_type);
  set_reserved_1();
  set_pid(pid);
  set_es_info_length(static_cast<std::uint16_t>(descriptors.size()));
  set_descriptors(descriptors);
}

pmt_es_entry::pmt_es_entry(byte_view bytes, bool keep_raw) {
  // The bytes may run on into the next entries, so they are cut to this one: with an
  // ES_info_length of 6, 5 + 6 = 11 are kept. When fewer are given, the minimum keeps what is
  // there.
  const byte_view entry = bytes.first(std::min(bytes.size(), pmt_es_header_size + pmt_es_info_length(bytes)));
  if (keep_raw) {
    // An empty entry leaves copy_ empty, and bytes() then falls back to borrowed_, which is empty
    // too.
    copy_.assign(entry.begin(), entry.end());
  } else {
    borrowed_ = entry;
  }
}

std::optional<std::string> pmt_es_entry::find_language() const {
  descriptor_loop loop(descriptors());
  // Stops once too little is left for a descriptor with a full language body, so a shorter one at
  // the very end is not found.
  while (loop.remaining() >= descriptor_header_size + language_size) {
    const auto descriptor = loop.next();
    if (!descriptor) break;
    if (descriptor->tag != language_descriptor_tag) continue;
    // A body under four bytes gives a shorter string.
    return byte_reader(descriptor->body).text(std::min(descriptor->body.size(), language_size));
  }
  return std::nullopt;
}

bool pmt_es_entry::copy_descriptors(byte_span destination) const {
  byte_writer out(destination);
  out.bytes(descriptors());
  // With no descriptors the position stays at 0, which gives false.
  return out.position() > 0;
}

bool pmt_es_entry::operator==(const pmt_es_entry& other) const {
  // Testing this side is enough: an empty other has stream_type -1, which no byte equals. An empty
  // entry does not even equal itself.
  return !bytes().empty() && stream_type() == other.stream_type() && elementary_pid() == other.elementary_pid() &&
         es_info_length() == other.es_info_length();
}

}  // namespace ulvo
