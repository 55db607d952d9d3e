/*
 * Applies the PMT fix and the PID mapping to a delivery, and puts waiting cues behind it as
 * deliveries of their own. The work is done on a copy of the payload, so whoever else holds the
 * incoming buffers sees no change. Where the payload was changed, a new packet is built around it,
 * since the old one still carries the old bytes. Callers ask needs_fixups first, which spares
 * other deliveries the copy.
 */
#include "sources/native/delivery_fixups.h"

#include <algorithm>

#include "foundation/log/log.h"
#include "sources/data_source.h"
#include "sources/media_flags.h"
#include "ts/packet/ts_header.h"
#include "wire/packet_header.h"

namespace ulvo {
namespace {

constexpr std::uint32_t plain_flag_size = media_header_extension_size(false, false);

// A pool that is empty, or whose buffers are too small, costs an allocation but not the data.
buffer_ptr with_capacity(buffer_ptr pooled, std::size_t bytes) {
  return pooled && pooled.capacity() >= bytes ? std::move(pooled) : make_buffer(bytes);
}

buffer_ptr copy_payload(const data_source& source, const buffer_ptr& payload) {
  buffer_ptr copy = with_capacity(source.get_raw_buffer(), payload.offset() + payload.size());
  copy.copy_from(payload);
  return copy;
}

// The zero fill leaves a blank header and one flag byte that says: no extra bytes, not compressed,
// not encrypted. The payload must therefore be plain. The offset then steps over the header, so
// the packet begins at its flags.
buffer_ptr plain_packet_around(const data_source& source, const buffer_ptr& payload) {
  buffer_ptr packet =
      with_capacity(source.get_buffer(), packet_header::size + plain_flag_size + payload.bytes().size());
  byte_writer out(packet.room());
  out.fill(packet_header::size + plain_flag_size);
  out.bytes(payload.bytes());
  packet.set_size(out.position());
  packet.set_offset(packet_header::size);
  return packet;
}

// True only if the PIDs were changed. A failure is logged and counts as no change, so the delivery
// still goes out.
bool map_pids(data_source& source, buffer_ptr& payload) {
  const pid_map_result result = source.map_pids(payload);
  if (result != pid_map_result::remapped && result != pid_map_result::unchanged) {
    ULVO_LOG_ERROR(log_module::general) << "network_source::qos_packet_ready - pid map failed. result="
                                        << static_cast<int>(result) << " id=" << source.get_id();
  }
  return result == pid_map_result::remapped;
}

}  // namespace

bool needs_fixups(const data_source& source, const delivery& data) {
  return (source.is_pmt_fix_enabled() || source.has_pid_mapper()) && !data.payload.bytes().empty();
}

std::vector<delivery> apply_fixups(data_source& source, const delivery& data) {
  delivery own = data;
  own.payload = copy_payload(source, data.payload);
  // The PMT is fixed first, so the mapper already sees the added cue stream. Each step runs
  // whatever the other reports.
  const bool fixed = source.fix_pmt_in_buffer(own.payload);
  const bool mapped = source.has_pid_mapper() && map_pids(source, own.payload);
  // If neither step changed anything, the incoming packet still matches the payload and is kept.
  if (fixed || mapped) {
    own.packet = plain_packet_around(source, own.payload);
    own.packet.set_flag_a(data.packet && data.packet.flag_a());
    own.packet.set_flag_b(data.packet && data.packet.flag_b());
  }

  std::vector<delivery> result{std::move(own)};
  const std::vector<buffer_ptr> groups = source.take_scte_packets(data.payload);
  for (const buffer_ptr& cues : groups) {
    ULVO_LOG_DEBUG(log_module::general) << "network_source::deliver_data scte " << (&cues == &groups.back() ? "2 " : "")
                                        << source.get_id();
    // Starts as a copy of the incoming delivery and so shares its sequence number and other
    // fields; only the payload and the packet differ.
    delivery& inserted = result.emplace_back(data);
    inserted.payload = cues;
    inserted.packet = plain_packet_around(source, cues);
  }
  return result;
}

const delivery& null_datagram() {
  // Built on the first call, which the language makes thread-safe, and then shared by every
  // caller. The const does not cover the bytes in the buffer, so nobody may write to them.
  static const delivery shared = [] {
    buffer_ptr packet = make_buffer(plain_flag_size + ts_datagram_size);
    packet.set_size(packet.capacity());
    const media_flags flags = media_flags::start(packet.bytes());
    flags.set_frame(true);
    for (std::uint8_t* each : ts_packets(flags.payload())) ts_write_null_packet(each);
    return delivery{.packet = packet, .sequence = delivery::null_datagram_sequence, .marker = true};
  }();
  return shared;
}

}  // namespace ulvo
