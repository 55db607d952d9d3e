#include "support/sender/codec/compression.h"

#include <algorithm>
#include <array>

#include "support/sender/media/transport_stream.h"

namespace ulvo::testing::sending {
namespace {

constexpr std::uint8_t escape = 0xFF;
constexpr std::uint8_t whole_buffer_mark = 0xEF;
constexpr std::size_t shortest_coded_run = 4;
constexpr std::size_t longest_run = 250;
constexpr std::size_t largest_whole_buffer = 1440;  // It must expand into one receive buffer.
constexpr std::size_t sync_and_pid_size = 3;

void append_run(std::uint8_t value, std::size_t length, octets& code) {
  if (length >= shortest_coded_run) {
    code.insert(code.end(), {escape, escape, static_cast<std::uint8_t>(length), value});
  } else if (value == escape && length > 1) {
    code.insert(code.end(), {escape, escape, static_cast<std::uint8_t>(length - 2)});
  } else {
    code.insert(code.end(), length, value);
  }
}

void append_runs(octet_view bytes, octets& code) {
  while (!bytes.empty()) {
    std::size_t length = 1;
    while (length < std::min(bytes.size(), longest_run) && bytes[length] == bytes[0]) ++length;
    append_run(bytes[0], length, code);
    bytes = bytes.subspan(length);
  }
}

bool is_standard_null_packet(octet_view packet) {
  constexpr std::array<std::uint8_t, 4> header{ts_sync_byte, 0x1F, 0xFF, 0x10};
  return std::ranges::equal(packet.first(header.size()), header) &&
         std::ranges::all_of(packet.subspan(header.size()), [](std::uint8_t byte) { return byte == 0xFF; });
}

bool append_packets(octet_view payload, octets& code) {
  for (; !payload.empty(); payload = payload.subspan(ts_packet_size)) {
    const octet_view packet = payload.first(ts_packet_size);
    if (is_standard_null_packet(packet)) {
      code.insert(code.end(), {escape, escape});
      continue;
    }
    // The PID bytes travel bare, so an escape among them could join its neighbours in a code.
    if (packet[1] == escape || packet[2] == escape) return false;
    code.insert(code.end(), {packet[1], packet[2]});
    append_runs(packet.subspan(sync_and_pid_size), code);
  }
  return true;
}

}  // namespace

bool compress_payload(octet_view payload, octets& code) {
  code.clear();
  if (is_whole_ts_packets(payload)) return append_packets(payload, code) && code.size() < payload.size();
  if (payload.size() > largest_whole_buffer) return false;
  code = {whole_buffer_mark, escape};
  append_runs(payload, code);
  return code.size() < payload.size();
}

}  // namespace ulvo::testing::sending
