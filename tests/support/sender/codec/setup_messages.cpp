#include "support/sender/codec/setup_messages.h"

#include "support/sender/codec/blocks.h"
#include "support/sender/control_messages.h"

namespace ulvo::testing::sending {
namespace {

constexpr std::size_t identifier_width = 128;
constexpr std::uint32_t application_word = 0x201;
constexpr char brand[] = "Ulvo test sender";

constexpr std::uint8_t range_follows = 0x02;
constexpr std::uint8_t tail_follows = 0x02;
constexpr std::uint8_t download_kind = 2;
constexpr std::size_t tail_fields_size = 11;

namespace reply_flag {
constexpr std::uint8_t described = 0x01;
constexpr std::uint8_t multicast = 0x02;
constexpr std::uint8_t change_supported = 0x04;
constexpr std::uint8_t gf8_parity = 0x08;
}  // namespace reply_flag

namespace push_flag {
constexpr std::uint8_t multiplex = 0x02;
constexpr std::uint8_t high_bitrate = 0x10;
}  // namespace push_flag

constexpr std::uint8_t flag_if(bool condition, std::uint8_t flag) { return condition ? flag : std::uint8_t{0}; }

// Each of these readers returns whether its fields filled their space exactly.
bool read_pull_record(field_reader in, seen_pull& pull) {
  in.skip(sizeof application_word);
  pull.client_id = in.padded_text(identifier_width);
  pull.password = in.padded_text(identifier_width);
  pull.request_time = in.u32();
  pull.attempt = in.u8();
  pull.flags = in.u8();
  pull.latency_ms = read_qos_latency(in.block());
  pull.stream = in.text();
  pull.public_key = in.counted();
  pull.local_port = in.u16();
  pull.ssrc = in.u32();
  return in.used_up();
}

bool read_range(field_reader in, seen_range& range) {
  range.download = in.u8() == download_kind;
  range.mode = in.u8();
  range.position = in.u64();
  range.cache_size = in.u32();
  range.payload_size = in.u16();
  range.bitrate = in.u64();
  range.max_bitrate = in.u64();
  range.packet_count = in.u32();
  range.end = in.u64();
  return in.used_up();
}

bool read_client_info(field_reader in, seen_pull& pull) {
  in.text();   // A label that clients leave empty.
  in.block();  // The FEC settings once more, disabled.
  pull.info_flags = in.u8();
  pull.unique_id = in.text();
  pull.ui_id = in.text();
  pull.brand = in.text();
  pull.build = read_version_build(in.block());
  pull.latency_mode = in.u32();
  pull.fec = read_fec(in.block());
  in.u32();  // The kind of join; there is only one.
  pull.joins = in.text();
  pull.switch_mode = in.u32();
  pull.bitrate_cap = in.u64();
  pull.mtu = in.u16();
  return in.used_up();
}

}  // namespace

octets key_exchange_reply(const octets& public_key, const octets& wrapped_key, const sender_version& version) {
  field_writer body;
  body.counted(public_key).counted(wrapped_key).text(brand).block(version_fields(version));
  return reply_message(sender_message::key_exchange, sender_status::ok, body);
}

seen_pull read_pull(const seen_message& request) {
  seen_pull pull{.change = request.id == sender_message::change_stream, .encrypted = request.encrypted};
  bool exact = read_pull_record(field_reader(request.body), pull);
  field_reader blocks(request.blocks);
  if (pull.flags & range_follows) exact &= read_range(blocks.block(), pull.range.emplace());
  if (!pull.change) exact &= read_client_info(blocks.block(), pull);
  if (pull.info_flags & tail_follows) exact &= blocks.block().rest().size() == tail_fields_size;
  pull.well_formed = exact && blocks.used_up();
  return pull;
}

octets write_pull_reply(const seen_pull& pull, const pull_reply& reply, const sender_version& version) {
  const char code = reply.fec.enabled ? reply.fec.code : static_cast<char>(sender_fec_code::none);
  const auto flags = static_cast<std::uint8_t>(
      flag_if(reply.described, reply_flag::described) | flag_if(reply.multicast, reply_flag::multicast) |
      flag_if(reply.change_supported, reply_flag::change_supported) |
      flag_if(code == static_cast<char>(sender_fec_code::gf8), reply_flag::gf8_parity));
  field_writer body;
  body.u16(version.build).u32(reply.ssrc).u32(pull.request_time).u8(flags).u32(reply.latency_ms);
  body.counted(reply.public_key).u32(application_word).text("").u8(0).text(brand).block(version_fields(version));
  body.u8(static_cast<std::uint8_t>(code)).block(qos_fields(reply.latency_ms, reply.fec)).u32(reply.error_code);
  const std::uint32_t id = pull.change ? sender_message::change_stream : sender_message::pull;
  return reply_message(id, reply.status, body, reply.blocks);
}

field_writer redirect_block(const sender_address& target) {
  return field_writer().block(field_writer().text(target.host).u16(target.port));
}

field_writer ladder_block(const std::vector<std::uint64_t>& bitrates) {
  constexpr std::uint16_t empty_list = 0;
  field_writer fields;
  fields.u16(bitrates.size());
  for (const std::uint64_t bitrate : bitrates) fields.u32(bitrate);
  return field_writer().block(fields.u16(empty_list).u8(0).u16(empty_list));
}

octets write_push(const sender_push& push, const push_request& request, const sender_version& version) {
  constexpr std::uint32_t protocol_version = 2;
  const auto options = static_cast<std::uint8_t>(flag_if(push.multiplex_count.has_value(), push_flag::multiplex) |
                                                 flag_if(request.wide_sequences, push_flag::high_bitrate));
  field_writer body;
  body.u32(application_word).padded_text(request.node_id, identifier_width);
  body.padded_text(push.password, identifier_width).u8(push.flags).block(qos_fields(push.latency_ms, request.fec));
  body.text(request.stream).counted(request.public_key).u16(0).text("").u32(protocol_version).u8(options);
  body.block(fec_fields(request.fec)).text(brand).u32(push.multiplex_count.value_or(0)).block(version_fields(version));
  return request_message(request.id, body, request.description, version.build);
}

seen_push_reply read_push_reply(const seen_message& reply) {
  seen_push_reply seen{.status = reply.status};
  field_reader in(reply.body);
  in.u16();  // The receiver's build.
  seen.node_id = in.padded_text(identifier_width);
  seen.ssrc = in.u32();
  in.u8();  // Whether a peer-to-peer offer follows.
  seen.public_key = in.counted();

  in.text();
  in.skip(sizeof(std::uint8_t) + sizeof application_word);
  seen.fec = read_fec(in.block());
  in.text();   // Its brand.
  in.block();  // Its version.
  seen.latency_ms = read_qos_latency(in.block());
  seen.mtu = in.u16();

  if (reply.status == sender_status::redirect) {
    field_reader target = field_reader(reply.blocks).block();
    seen.redirect_host = target.text();
    seen.redirect_port = target.u16();
  }
  return seen;
}

}  // namespace ulvo::testing::sending
