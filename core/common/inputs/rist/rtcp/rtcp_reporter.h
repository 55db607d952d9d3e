// The RTCP side of a RIST receiver: learns who the senders are, reports to them, and addresses retransmission
// requests. It owns no socket and no timer, and relies on its source's lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/buffer/buffer_ptr.h"
#include "inputs/rist/rtcp/rtcp_sender_table.h"

namespace ulvo {

class rtcp_transport {
 public:
  virtual ~rtcp_transport() = default;

  // `fixed`: the packet goes to the configured port rather than back to where RTCP came from.
  virtual bool send_rtcp_to(const buffer_ptr& packet, const udp_endpoint& to, bool fixed) = 0;
};

struct rtcp_reporter_settings {
  std::string name;             // the source's, for the log
  std::uint32_t ssrc = 0;       // our own
  std::uint16_t rtcp_port = 0;  // when set, all RTCP goes to this port of the current sender
};

// Running totals, in packets.
struct reception_counters {
  std::int64_t received = 0;       // RTP of every kind
  std::int64_t fec = 0;            // of those, parity
  std::int64_t retransmitted = 0;  // of those, answers to requests
  std::int64_t lost = 0;           // given up by the reorder filter
};

struct reception_state {
  std::optional<std::uint32_t> media_ssrc;
  reception_counters counters;
  std::uint32_t extended_highest_seq = 0;
  std::uint32_t jitter_ms = 0;
};

// The sender that the source follows. Requests and full reports go to its RTCP alone: what anyone else who sends
// RTCP gets at most is our name in an empty report, which tells nothing of the stream.
struct current_sender {
  asio::ip::address address;
  bool known = false;
  std::optional<udp_endpoint> rtcp;  // the table's entry of its RTCP, once it has sent some
  bool reaches_others = true;        // false where whatever is sent goes to the sender, as through a tunnel
  // Where set, whatever is sent goes there, as to a tunnel's far end: of the others, only those whose RTCP came from
  // there can be reached; what is meant for another would reach whoever is there under a port of no meaning to it.
  std::optional<udp_endpoint> destination;
};

class rtcp_reporter {
 public:
  static constexpr std::int64_t tick_period_ms = 100;

  rtcp_reporter(rtcp_transport& transport, const rtcp_reporter_settings& settings);

  // False when the datagram is malformed. See rtcp_sender_table.
  bool handleRTCPPacket(byte_view datagram, const udp_endpoint& from, const udp_endpoint& origin,
                        const std::optional<udp_endpoint>& spared) {
    return table_.handleRTCPPacket(datagram, from, origin, spared);
  }
  // Call every tick_period_ms: sends a full report each second and empty ones between, and forgets silent senders.
  void tick(const reception_state& reception, const current_sender& current);
  // Sends a NACK packet, which stands in for the next empty report.
  void send_recovery_request(const buffer_ptr& request, const current_sender& current);

  bool has_senders() const { return !table_.senders().empty(); }
  const std::map<udp_endpoint, rist_sender>& senders() const { return table_.senders(); }
  const udp_endpoint& last_rtcp_from() const { return table_.last_rtcp_from(); }
  // The share lost between the last two full reports, in 100000ths.
  std::int64_t loss_fraction() const { return loss_fraction_; }

 private:
  bool is_report_due(const reception_state& reception, std::int64_t now) const;
  void send_reports(const reception_state* reception, const current_sender& current, std::int64_t now);
  rtcp_report_block next_report_block(const reception_state& reception, const rist_sender& sender, std::int64_t now);
  buffer_ptr make_report(const rtcp_report_block* block) const;
  void send_rtcp_packet(const buffer_ptr& packet, const current_sender& current);
  void send_to_fixed_port(const buffer_ptr& packet, const current_sender& current);

  rtcp_transport& transport_;
  const rtcp_reporter_settings settings_;
  rtcp_sender_table table_;
  reception_counters reported_;
  std::int64_t loss_fraction_ = 0;
  std::optional<std::int64_t> last_report_ms_;
  std::optional<std::int64_t> last_nack_ms_;
};

}  // namespace ulvo
