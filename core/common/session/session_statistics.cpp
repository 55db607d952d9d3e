/*
 * Turns the state of a data source into connection figures and folds the counters of several
 * sources into one total. Sources that ran one after another and sources that run side by side are
 * added by different rules: running counts go into the total either way, while current rates count
 * only for sources that are live together. Both add in place, so each source must be added once
 * per total.
 */
#include "session/session_statistics.h"

#include "sources/data_source.h"

namespace ulvo {
namespace {

// A status without a case of its own comes out as unknown, and the default keeps the compiler from
// warning about it, so a new status needs its case here.
certificate_result result_of(certificate_status status) {
  switch (status) {
    case certificate_status::verified: return certificate_result::verified;
    case certificate_status::not_valid: return certificate_result::not_valid;
    case certificate_status::self_signed: return certificate_result::self_signed;
    case certificate_status::expired: return certificate_result::expired;
    case certificate_status::premature: return certificate_result::premature;
    case certificate_status::invalid_ca: return certificate_result::invalid_ca;
    case certificate_status::verification_failed: return certificate_result::verification_failed;
    case certificate_status::host_mismatch: return certificate_result::host_mismatch;
    default: return certificate_result::unknown;
  }
}

// Holds just the counts that both kinds of sum share; the callers add the fields in which they
// differ. A field added here changes both totals.
void add_counters(receive_statistics& total, const receive_statistics& more) {
  total.packets += more.packets;
  total.bytes += more.bytes;
  total.lateness_sum += more.lateness_sum;
  total.skipped += more.skipped;
  total.duplicates += more.duplicates;
  total.overflow_discards += more.overflow_discards;
}

// Not near_deadline, which tells only of the last request pass.
void add_counters(recovery_statistics& total, const recovery_statistics& more) {
  total.retransmitted += more.retransmitted;
  total.arq_recovered += more.arq_recovered;
  total.lost += more.lost;
  total.late += more.late;
  total.requested += more.requested;
  total.overflow_losses += more.overflow_losses;
}

}  // namespace

connection_statistics::address_text to_address_text(const std::string& text) {
  // The field starts as all zeros and copy writes no terminator, so leaving the last character
  // alone is what ends the text. A longer text is cut: a field of 16 would keep the first 15
  // characters.
  connection_statistics::address_text field{};
  text.copy(field.data(), field.size() - 1);
  return field;
}

connection_statistics describe_connection(const data_source& source) {
  connection_statistics connection{.uptime_s = static_cast<std::uint64_t>(source.get_uptime()),
                                   .remote_address = to_address_text(source.get_remote_address()),
                                   .local_nic = to_address_text(source.get_local_nic()),
                                   .dtls = source.is_dtls()};
  // Without DTLS the certificate fields keep their defaults and the source is not asked for a
  // report.
  if (connection.dtls) {
    const certificate_report report = source.get_certificate_info();
    connection.certificate = result_of(report.status);
    connection.cipher_description = report.cipher_desc;
    connection.certificate_description = report.description;
  }
  return connection;
}

// The bit and packet rates of the past source stay out, as does near_deadline: they describe a
// moment that is over and would inflate the current figures of the total.
void add_past_source(source_statistics& total, const source_statistics& past) {
  add_counters(total.receive, past.receive);
  total.receive.late_peak += past.receive.late_peak;

  add_counters(total.recovery, past.recovery);
  total.recovery.came_anyway += past.recovery.came_anyway;
  total.recovery.late_duplicates += past.recovery.late_duplicates;
  total.recovery.nulls_stuffed += past.recovery.nulls_stuffed;
  total.recovery.not_requested += past.recovery.not_requested;

  total.fec.packets += past.fec.packets;
  total.fec.recovered += past.fec.recovered;
}

// Here rates do add up, since the sources receive at the same time: a bit_rate of 4 beside one of
// 6 makes 10. The fec part of the total is left as it was.
void add_parallel_source(source_statistics& total, const source_statistics& parallel) {
  add_counters(total.receive, parallel.receive);
  total.receive.bit_rate += parallel.receive.bit_rate;
  total.receive.packet_rate += parallel.receive.packet_rate;

  add_counters(total.recovery, parallel.recovery);
  total.recovery.near_deadline += parallel.recovery.near_deadline;
  total.recovery.retransmitted_bit_rate += parallel.recovery.retransmitted_bit_rate;
  total.recovery.retransmitted_packet_rate += parallel.recovery.retransmitted_packet_rate;
}

}  // namespace ulvo
