/*
 * Chooses the entry width of a request, points the builder at the bytes behind the two headers,
 * and completes the packet once the entries are in. begin comes before the first push and close
 * after the last, since close takes count and size from the builder.
 */
#include "recovery/arq/native_request.h"

#include "wire/packet_header.h"

namespace ulvo::native_request {
namespace {

constexpr uint32_t entries_offset = 16;
// Holds 670 entries of 16 bits or 335 of 32.
constexpr uint32_t max_entry_bytes = 1340;

template <typename Entry>
using builder_of = request_packet_builder_t<Entry, max_entry_bytes / sizeof(Entry)>;

}  // namespace

std::unique_ptr<request_packet_builder> make_builder(bool wide_entries) {
  if (wide_entries) return std::make_unique<builder_of<uint32_t>>();
  return std::make_unique<builder_of<uint16_t>>();
}

void begin(const buffer_ptr& packet, request_packet_builder& builder) {
  builder.reset(packet.bytes().subspan(entries_offset));
}

void close(const buffer_ptr& packet, const request_packet_builder& builder, std::optional<uint32_t> last_good) {
  byte_writer out = writer_at(packet.bytes(), packet_header::size);
  out.u16(static_cast<uint16_t>(builder.count()));
  out.u16(0);
  // The pushes already wrote the entries here, so they are only stepped over.
  out.reserve(builder.byte_size());
  if (last_good) out.u32(*last_good);
  packet.set_size(out.position());
}

}  // namespace ulvo::native_request
