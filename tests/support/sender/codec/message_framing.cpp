#include "support/sender/codec/message_framing.h"

#include <algorithm>

#include "support/sender/fields.h"

namespace ulvo::testing::sending {
namespace {

constexpr std::uint32_t magic = 0xBF4A'111E;
constexpr std::uint32_t first_id_with_build = 200;
constexpr std::size_t id_offset = 8;
constexpr std::size_t common_header_size = 12;

std::size_t last_field_width(message_kind kind, std::uint32_t id) {
  if (kind == message_kind::reply) return sizeof(std::uint32_t);
  return id >= first_id_with_build ? sizeof(std::uint16_t) : 0;
}

}  // namespace

octets frame_message(message_kind kind, std::uint32_t id, std::uint32_t build_or_status, octet_view body,
                     octet_view blocks) {
  const std::size_t width = last_field_width(kind, id);
  field_writer out;
  out.u32(magic).u32(common_header_size + width + body.size()).u32(id).number(build_or_status, width);
  return out.raw(body).raw(blocks).bytes();
}

std::optional<seen_message> read_message(message_kind kind, octet_view bytes) {
  field_reader in(bytes);
  if (in.u32() != magic) return std::nullopt;
  const std::size_t length = in.u32();
  seen_message message{.id = in.u32()};
  const std::size_t width = last_field_width(kind, message.id);
  const auto last_field = static_cast<std::uint32_t>(in.number(width));
  if (!in.ok() || length < common_header_size + width) return std::nullopt;
  if (kind == message_kind::reply) message.status = last_field;

  // The request to stop multicast claims four bytes that it does not have.
  const octet_view body = in.raw(std::min(length - common_header_size - width, in.rest().size()));
  message.body.assign(body.begin(), body.end());
  message.blocks.assign(in.rest().begin(), in.rest().end());
  return message;
}

std::uint32_t id_of_message(octet_view bytes) { return field_reader(bytes).skip(id_offset).u32(); }

}  // namespace ulvo::testing::sending
