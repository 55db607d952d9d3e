/*
 * Searches a buffer's whole packets for PES timestamps from either end. The two searches that take
 * a PID share one loop, which maps each step to a packet index by direction.
 */
#include "ts/packet/ts_pes.h"

namespace ulvo {
namespace {

constexpr std::uint16_t any_pid = 0;

enum class direction { forward, backward };

std::int64_t find_timestamp(byte_view buffer, direction way, std::uint16_t& pid, bool want_video) {
  const auto packets = ts_packets(buffer);
  for (std::size_t step = 0; step < packets.size(); ++step) {
    const std::uint8_t* packet = packets[way == direction::forward ? step : packets.size() - 1 - step];
    if (pid != any_pid && ts_get_pid(packet) != pid) continue;
    const auto times = ts_get_pes_timestamps(packet);
    if (!times || times->is_video != want_video) continue;
    // Written only on a match, so a failed search leaves 0 as "any". A PID found here keeps a
    // later search with the same variable on that stream.
    pid = ts_get_pid(packet);
    return times->decoding_time();
  }
  return no_timestamp;
}

}  // namespace

std::int64_t ts_find_first_pes_timestamp(byte_view buffer, std::uint16_t& pid, bool want_video) {
  return find_timestamp(buffer, direction::forward, pid, want_video);
}

std::int64_t ts_find_last_pes_timestamp(byte_view buffer, std::uint16_t& pid, bool want_video) {
  // Drops the odd bytes at the front: of 400 bytes, 400 % 188 = 24 are skipped.
  const std::span aligned_to_end = buffer.subspan(buffer.size() % ts_packet_size);
  return find_timestamp(aligned_to_end, direction::backward, pid, want_video);
}

std::int64_t ts_find_first_video_dts(byte_view buffer) {
  for (const std::uint8_t* packet : ts_packets(buffer)) {
    if (const auto times = ts_get_pes_timestamps(packet); times && times->is_video) return times->dts;
  }
  return no_timestamp;
}

}  // namespace ulvo
