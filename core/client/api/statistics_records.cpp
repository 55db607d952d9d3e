/*
 * Turns the session's counters into the flat records that the C API fills in for its callers. The
 * network and error correction records are computed from the session's statistics alone. The
 * connection record also draws on the handle: the mirror gives status, time and reconnections, the
 * client its last error, and the handle's kept texts give the cipher and certificate strings a
 * lifetime beyond the statistics they came from.
 */
#include "client/api/statistics_records.h"

#include <algorithm>

#include "client/api/handle.h"
#include "client/api/status_codes.h"

namespace ulvo {

ulvo_connection_statistics connection_record(ulvo_handle& handle, const connection_statistics& connection) {
  ulvo_connection_statistics record{.reconnections = handle.mirror->reconnections(),
                                    .uptime_seconds = connection.uptime_s,
                                    .last_error = statistics_error_status(handle.client->last_error()),
                                    .connection_status = static_cast<std::int32_t>(handle.mirror->status()),
                                    .last_status_change = handle.mirror->status_time(),
                                    .dtls = connection.dtls,
                                    .certificate_status = static_cast<std::int32_t>(connection.certificate)};
  // The copy below writes as many characters as its source holds and does not look at the room in
  // the record, so a difference in size has to stop the build.
  static_assert(sizeof record.remote_address == std::tuple_size_v<connection_statistics::address_text>);
  std::ranges::copy(connection.remote_address, record.remote_address);
  std::ranges::copy(connection.local_nic, record.local_address);
  // Without DTLS, the description fields stay zero, as the initializer above leaves the fields it
  // does not name.
  if (connection.dtls) {
    // The record carries a bare pointer, and the statistics may be gone once the call returns, so
    // the handle keeps the text. The pointer holds until a different description is kept.
    record.cipher = handle.cipher_description.keep(connection.cipher_description);
    record.cipher_length = static_cast<std::int32_t>(connection.cipher_description.size());
    record.certificate = handle.certificate_description.keep(connection.certificate_description);
    record.certificate_length = static_cast<std::int32_t>(connection.certificate_description.size());
  }
  return record;
}

ulvo_network_statistics network_record(const session_statistics& statistics) {
  const receive_statistics& received = statistics.source.receive;
  // A packet that was skipped but came anyway was late, not dropped. With 10 skipped and 3 that
  // came, 7 are dropped. The minimum keeps the unsigned subtraction from wrapping: with 12 that
  // came, the result is 0.
  const std::uint64_t only_delayed = std::min(statistics.source.recovery.came_anyway, received.skipped);
  return {.packets = received.packets,
          .bytes = received.bytes,
          .out_of_order = received.lateness_sum,
          .dropped = received.skipped - only_delayed,
          .duplicates = received.duplicates,
          .overflow = received.overflow_discards,
          .bit_rate = received.bit_rate,
          .packet_rate = received.packet_rate,
          .jitter_ms = received.jitter_ms,
          .round_trip_ms = received.rtt_ms,
          .latency_ms = received.latency_ms};
}

ulvo_error_correction_statistics error_correction_record(const session_statistics& statistics) {
  const recovery_statistics& recovery = statistics.source.recovery;
  const fec_statistics& fec = statistics.source.fec;
  return {.arq_packets = recovery.retransmitted,
          .fec_packets = fec.packets,
          .arq_recovered = recovery.arq_recovered,
          .fec_recovered = fec.recovered,
          .not_recovered = recovery.lost,
          .late = recovery.late,
          .requests = recovery.requested,
          .overflow = recovery.overflow_losses,
          .fec_bit_rate = fec.bit_rate,
          .fec_packet_rate = fec.packet_rate,
          .nulls_stuffed = recovery.nulls_stuffed,
          .late_dropped = statistics.late_drops};
}

}  // namespace ulvo
