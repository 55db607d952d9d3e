#include "failover/packets/arrival_log.h"

#include <algorithm>
#include <cstring>

#include "failover/packets/datagrams.h"

namespace ulvo {
namespace {

// Stuffing, and filler data: its payload is all 0xFF, and it comes back byte for byte once its continuity counter has
// gone round.
bool is_padding(const std::uint8_t* packet) {
  return ts_get_pid(packet) == ts_null_pid || (ts_get_adaptation_field_control(packet) == ts_control_payload &&
                                               std::all_of(packet + ts_header_size, packet + ts_packet_size,
                                                           [](std::uint8_t byte) { return byte == ts_stuffing_byte; }));
}

}  // namespace

void arrival_log::note(const saved_buffer& record) {
  if (record.arrival_order == 0 || !record.raw_data) return;
  if (record.raw_data.flag_a()) last_after_loss_.store(record.arrival_order, std::memory_order_release);
  const byte_view datagram = record.raw_data.bytes();
  if (!tells_place(datagram)) return;
  notes_.push(
      {.order = record.arrival_order, .fingerprint = place_fingerprint(datagram), .arrival_ms = record.report_time});
}

bool tells_place(byte_view datagram) {
  const auto packets = ts_packets(without_rtp_header(datagram));
  if (packets.begin() == packets.end()) return !datagram.empty();
  return !std::ranges::all_of(packets, is_padding);
}

std::uint64_t place_fingerprint(byte_view datagram) {
  constexpr std::uint64_t multiplier = 0xFF51'AFD7'ED55'8CCD;
  constexpr std::size_t word = sizeof(std::uint64_t);
  std::uint64_t hash = 0x9E37'79B9'7F4A'7C15 ^ datagram.size();
  const auto mix = [&](std::uint64_t value) {
    hash = (hash ^ value) * multiplier;
    hash ^= hash >> 32;
  };
  std::size_t at = 0;
  for (; at + word <= datagram.size(); at += word) {
    std::uint64_t value = 0;
    std::memcpy(&value, datagram.data() + at, word);
    mix(value);
  }
  if (at < datagram.size()) {
    std::uint64_t rest = 0;
    std::memcpy(&rest, datagram.data() + at, datagram.size() - at);
    mix(rest);
  }
  return hash;
}

}  // namespace ulvo
