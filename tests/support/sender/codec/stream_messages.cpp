#include "support/sender/codec/stream_messages.h"

#include <bit>

#include "support/sender/codec/packet_header.h"
#include "support/sender/control_messages.h"

namespace ulvo::testing::sending {
namespace {

// Offsets within a block count from its length byte.
field_reader at(const field_reader& block, std::size_t offset) { return field_reader(block).skip(offset - 1); }

field_writer zeros(std::size_t count) { return field_writer().raw(octets(count)); }

}  // namespace

seen_keep_alive read_keep_alive(const seen_message& request) {
  field_reader in(request.body);
  const field_reader reception = in.block();
  const field_reader recovery = in.block();
  const field_reader fec = in.block();
  constexpr std::size_t flow_and_time_size = 5;
  return {.packets = at(reception, 1).u64(),
          .bytes = at(reception, 9).u64(),
          .bitrate = at(reception, 49).u32(),
          .latency_ms = at(reception, 69).u32(),
          .retransmitted = at(recovery, 1).u64(),
          .recovered = at(recovery, 17).u64(),
          .lost = at(recovery, 25).u64(),
          .requested = at(recovery, 49).u64(),
          .parity_packets = at(fec, 1).u64(),
          .rebuilt = at(fec, 17).u64(),
          .last_good_sequence = in.skip(flow_and_time_size).u32()};
}

octets keep_alive_reply(std::uint32_t id, const connection_figures& figures) {
  constexpr std::size_t network_fields_size = 36;
  constexpr std::size_t summary_fields_size = 16;
  constexpr std::uint32_t no_pid_snapshot = 0xFFFF'FFFF;
  const std::uint64_t packet_rate = figures.bytes == 0 ? 0 : figures.bitrate / 8 * figures.packets / figures.bytes;

  field_writer connection;
  connection.u64(figures.packets).u64(figures.bytes).u64(0).u32(figures.bitrate).u32(0).u32(packet_rate).u32(0);
  connection.u32(figures.round_trip_ms).u64(0).u64(0).u64(0);
  field_writer body;
  body.block(connection).block(zeros(network_fields_size)).block(zeros(summary_fields_size));
  return reply_message(id, sender_status::ok, body.u32(0).u32(no_pid_snapshot).u8(0));
}

seen_seek read_seek(const seen_message& request) {
  field_reader in(request.body);
  return {.mode = in.u8(), .position = in.u64(), .ssrc = in.u32()};
}

octets seek_reply(std::optional<std::uint64_t> length, std::uint32_t first_sequence) {
  constexpr std::uint8_t position_follows = 0x02;
  if (!length) return reply_message(sender_message::seek, sender_status::ok, field_writer().u8(0));
  return reply_message(sender_message::seek, sender_status::ok, field_writer().u8(position_follows),
                       field_writer().block(position_fields(*length, first_sequence)));
}

seen_migration read_migration(const seen_message& request) {
  field_reader in(request.body);
  seen_migration migration;
  in.u32();  // A sequence number that receivers leave at 0.
  migration.smooth = in.u8() != 0;
  migration.bitrate = in.u32();
  migration.index = in.u8();
  const std::size_t name_size = in.u16();
  in.u8();  // The size of the SSRC.
  migration.ssrc = in.u32();
  migration.stream = in.padded_text(name_size);
  return migration;
}

octets migration_reply(std::uint32_t status, std::uint64_t bitrate, std::uint8_t index) {
  constexpr std::uint32_t interval_left_to_receiver = 0;
  return reply_message(sender_message::migrate, status,
                       field_writer().u32(interval_left_to_receiver).u32(bitrate).u8(index));
}

float read_play_rate(const seen_message& request) { return std::bit_cast<float>(field_reader(request.body).u32()); }

std::uint64_t read_wanted_bitrate(const seen_message& request) {
  return field_reader(request.body).skip(sizeof(std::uint32_t)).u64();
}

octets source_update_request(const stream_description& description, const sender_version& version) {
  constexpr std::uint8_t described = 0x01;
  field_writer blocks = description_blocks(description);
  append_protocol_version(blocks, version);
  return request_message(sender_message::source_update, field_writer().u8(described), blocks, version.build);
}

std::vector<std::uint32_t> read_resend_request(octet_view packet, std::size_t entry_size) {
  field_reader in(packet);
  const std::size_t count = in.skip(packet_header_size).u16();
  in.skip(sizeof(std::uint16_t));
  std::vector<std::uint32_t> sequences;
  while (sequences.size() < count && in.rest().size() >= entry_size) {
    sequences.push_back(static_cast<std::uint32_t>(in.number(entry_size)));
  }
  return sequences;
}

}  // namespace ulvo::testing::sending
