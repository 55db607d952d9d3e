#include "recovery/arq/packet_store.h"

#include <algorithm>

namespace ulvo {
namespace {

constexpr int normal_bits = 16;
constexpr int high_bitrate_bits = 20;
constexpr int long_progressive_bits = 23;
constexpr uint64_t min_stored_seconds = 20;
constexpr int32_t max_wrap_margin = 4096;
// A packet's bookkeeping is fetched this many packets before it leaves, and its header half as many: far enough
// ahead for the memory to answer in time at any packet rate.
constexpr uint32_t prefetch_distance = 16;

constexpr uint32_t half_range(int bits) { return 1U << (bits - 1); }

uint64_t packets_within(uint32_t packet_rate, uint32_t latency_ms) {
  return uint64_t{packet_rate} * std::max(latency_ms, 1000U) / 1000 + 1;
}

uint32_t queue_size(const recovery_settings& settings) {
  if (settings.high_bitrate) return 1U << high_bitrate_bits;
  const uint64_t seconds = std::max<uint64_t>(min_stored_seconds, settings.max_latency_ms / 1000 + 1);
  return static_cast<uint32_t>(std::min<uint64_t>(settings.packet_rate * seconds, 1U << normal_bits));
}

int queue_bits(const recovery_settings& settings) {
  if (settings.progressive && packets_within(settings.packet_rate, settings.max_latency_ms) > half_range(normal_bits)) {
    return long_progressive_bits;
  }
  return settings.high_bitrate ? high_bitrate_bits : normal_bits;
}

}  // namespace

packet_store::packet_store(const recovery_settings& settings, const sequencer_interface& numbering)
    : numbering_(numbering),
      progressive_(settings.progressive),
      high_bitrate_(settings.high_bitrate),
      queue_(queue_size(settings), queue_bits(settings)),
      release_line_(reach() - std::min(max_wrap_margin, reach() / 8)) {
  set_max_span(settings.packet_rate, settings.max_latency_ms);
}

void packet_store::set_max_span(uint32_t packet_rate, uint32_t latency_ms) {
  const uint32_t cap = half_range(high_bitrate_ ? high_bitrate_bits : normal_bits);
  max_span_ = static_cast<uint32_t>(std::min<uint64_t>(packets_within(packet_rate, latency_ms), cap));
}

buffer_ptr packet_store::pop_front() {
  buffer_ptr packet = queue_.pop_front().packet;
  // A packet's release rewrites its header, and the owner reads it next.
  queue_.ahead_of_front(prefetch_distance).packet.prefetch_shared();
  queue_.ahead_of_front(prefetch_distance / 2).packet.prefetch_bytes();
  return packet;
}

}  // namespace ulvo
