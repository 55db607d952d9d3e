/*
 * Builds control messages as byte vectors. Each specific function lays out its body with a
 * field_writer and passes it to request_message, which calls frame_message with the message kind,
 * the id and one more number. That number is the build for a request and the status for a reply.
 * The order of the chained writer calls is the order of the fields in the message. Nothing here
 * sends anything or keeps state between calls.
 */
#include "support/sender/control_messages.h"

#include "support/sender/codec/blocks.h"
#include "support/sender/codec/message_framing.h"

namespace ulvo::testing {
namespace {

// Width of the text fields that are padded instead of counted. A longer text is cut to 64 bytes
// without an error.
constexpr std::size_t old_text_width = 64;

}  // namespace

octets request_message(std::uint32_t id, const field_writer& body, const field_writer& blocks, std::uint32_t build) {
  return sending::frame_message(sending::message_kind::request, id, build, body.bytes(), blocks.bytes());
}

octets reply_message(std::uint32_t id, std::uint32_t status, const field_writer& body, const field_writer& blocks) {
  return sending::frame_message(sending::message_kind::reply, id, status, body.bytes(), blocks.bytes());
}

octets disconnect_request(std::uint32_t reason) {
  return request_message(sender_message::disconnect, field_writer().u32(reason));
}

octets last_packet_request(std::uint32_t sequence) {
  return request_message(sender_message::last_packet, field_writer().u32(sequence));
}

octets repull_request(const std::string& host) {
  return request_message(sender_message::repull, field_writer().padded_text(host, old_text_width));
}

// The body is 64 + 64 + 1 = 129 bytes even for an empty stream, while the overload that takes only
// a host writes 64.
octets repull_request(const std::string& host, const std::string& stream, bool report_name) {
  field_writer body;
  body.padded_text(host, old_text_width).padded_text(stream, old_text_width).u8(report_name);
  return request_message(sender_message::repull, body);
}

octets source_left_request() { return request_message(sender_message::source_update, field_writer().u8(0)); }

octets file_info_request(std::uint32_t duration_s, std::uint64_t length) {
  constexpr std::uint8_t both_blocks_follow = 0x03;
  field_writer blocks;
  // These blocks go in the separate argument and stay outside the body, which is the single flag
  // byte.
  blocks.block(sending::duration_fields(duration_s)).block(sending::position_fields(length, 0));
  return request_message(sender_message::file_info, field_writer().u8(both_blocks_follow), blocks);
}

octets multiplex_add_request(const std::string& name, std::uint32_t program) {
  return request_message(sender_message::multiplex_add, field_writer().text(name).u32(program).u8(0));
}

octets custom_request(std::uint32_t type, const octets& data, std::uint32_t program) {
  return request_message(sender_message::custom, field_writer().u32(type).counted(data).u32(program));
}

octets old_multicast_request(const sender_address& group) {
  return request_message(sender_message::old_multicast,
                         field_writer().padded_text(group.host, old_text_width).u16(group.port));
}

octets multicast_request(const sender_address& group, const std::string& source) {
  // Here the block is part of the body and counts towards its length, unlike the blocks of
  // file_info_request.
  return request_message(sender_message::multicast, field_writer().block(sending::multicast_fields(group, source)));
}

octets peer_target_request(const sender_address& peer, std::uint32_t ssrc, std::uint32_t latency_ms) {
  constexpr std::uint8_t no_flags = 0;
  constexpr std::uint16_t no_broadcast_port = 0;
  field_writer body;
  // The host is counted, not padded, so the offsets after it vary: with a 9-byte host the SSRC
  // starts at 2 + 2 + 9 = 13.
  body.u16(peer.port).text(peer.host).u32(ssrc).u32(latency_ms).u8(no_flags).u16(no_broadcast_port);
  return request_message(sender_message::peer_target, body);
}

}  // namespace ulvo::testing
