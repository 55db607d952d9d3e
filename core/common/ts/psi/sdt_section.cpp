#include "ts/psi/sdt_section.h"

#include "ts/packet/descriptor.h"

namespace ulvo {
namespace {

constexpr std::uint8_t sdt_table_id = 0x42;
constexpr std::size_t sdt_header_size = 11;
constexpr std::size_t original_network_id_offset = 8;
constexpr std::uint8_t service_descriptor_tag = 0x48;

/// Takes the fields up to the first that does not fit, and says whether all did.
bool read_service_descriptor(byte_reader in, sdt_service& service) {
  const std::uint8_t type = in.u8();
  if (in.ok()) service.service_type = type;
  for (std::string* name : {&service.provider_name, &service.service_name}) {
    const std::string text = in.text(in.u8());
    if (in.ok()) *name = text;
  }
  return in.ok();
}

sdt_service read_service(byte_reader& in) {
  // Four reserved bits, the eight flag bits, and the twelve bits of descriptors_loop_length.
  const std::uint32_t flags_and_length = in.u24_be();
  const byte_view descriptors = in.bytes(flags_and_length & length_field_mask);
  sdt_service service{.flags = static_cast<std::uint8_t>(flags_and_length >> 12),
                      .descriptors{descriptors.begin(), descriptors.end()}};

  for (descriptor_loop loop(descriptors); const auto descriptor = loop.next();) {
    if (descriptor->tag != service_descriptor_tag) continue;
    if (!read_service_descriptor(byte_reader(descriptor->body), service)) break;
  }
  return service;
}

}  // namespace

std::size_t sdt_section::header_size() const { return sdt_header_size; }

section_status sdt_section::check_table(const section_reader& header) const {
  if (header.size() <= sdt_header_size) return section_status::overflow;
  return header.table_id() == sdt_table_id ? section_status::complete : section_status::wrong_table;
}

std::uint32_t sdt_section::table_identity(byte_view section) const {
  const std::uint32_t transport_stream_id = section_reader(section).table_id_extension();
  return transport_stream_id << 16 | reader_at(section, original_network_id_offset).u16_be();
}

bool sdt_section::parse(byte_view section) {
  byte_reader in(section_reader(section).body_from(sdt_header_size));
  while (!in.empty()) {
    const std::uint16_t service_id = in.u16_be();
    services_.insert_or_assign(service_id, read_service(in));
  }
  return in.ok();
}

}  // namespace ulvo
