// Receives a RIST simple-profile stream (VSF TR-06-1): RTP on an even port and RTCP on the next, with lost packets
// asked for again by NACK. It is the base of the main-profile sources.
//
//   primary packet -> reorder_filter -> rtp_stage -> recovery filter -> release_queue -> ts_output
//   retransmission --------------------------------> recovery filter
//
// The source counts as connected from the first RTCP packet on, and delivers from the first packet of the sender that
// it follows (see rtp_sender_gate). Everything it learns of a sender comes from that sender, and is learned again when
// it follows another: a stream whose first packet has an odd SSRC cannot be RIST, and is taken as plain RTP; one whose
// sender has sent no RTCP ten seconds after its first packet is delivered without requests. Both raise "Not RIST".
// Requests and full reports go to the followed sender's RTCP alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "inputs/rist/release_queue.h"
#include "inputs/rist/rist_recovery_filter.h"
#include "inputs/rist/rist_settings.h"
#include "inputs/rist/round_trip_meter.h"
#include "inputs/rist/rtcp/rtcp_reporter.h"
#include "inputs/rist/sequence_jump_guard.h"
#include "inputs/rist/stream_identity.h"
#include "inputs/udp/ts_udp_source_2.h"
#include "recovery/order/reorder_filter.h"
#include "sources/native/source_timer.h"

namespace ulvo {

class rist_source : public ts_udp_source_2, protected rtcp_transport, private recovery_filter_handler {
 public:
  rist_source(asio::io_context& io, const rist_settings& settings);

  bool start(const ts_udp_start_options& options) override;
  bool stop() override;
  // Goes offline with that error and tells the owner by the alert "Offline". The source keeps receiving.
  bool disconnect(data_error reason) override;

  source_type get_source_type() const override { return source_type::rist; }
  std::string get_local_address() const override;

  // Only the round trip is known.
  std::optional<remote_statistics> get_remote_statistics() const override;
  bool reset_statistics() override;
  void reset_peaks() override;

  // What the timer does every 100 ms: releases what is due although no packet has come, and reports to the senders.
  void on_rtcp_timer();

 protected:
  std::vector<std::uint16_t> listening_ports(std::uint16_t media_port) const override;
  bool handlePacket(const input_datagram& datagram) override;
  bool send_rtcp_to(const buffer_ptr& packet, const udp_endpoint& to, bool fixed) override;

  // The followed sender's RTCP, once it has sent some; else whoever sent RTCP last.
  udp_endpoint last_rtcp_from() const;
  void on_sender_taken(const udp_endpoint& origin) override;
  void on_sender_moved(const udp_endpoint& origin) override;
  // Whether RTCP that came from `origin` is the followed sender's.
  virtual bool is_followed_origin(const udp_endpoint& origin) const;
  // Whether a peer in the table can be sent anything but the followed sender.
  virtual bool reaches_every_rtcp_peer() const { return true; }
  // Where everything sent goes, whatever it is addressed to, as the far end of a tunnel.
  virtual std::optional<udp_endpoint> sole_destination() const { return std::nullopt; }

 private:
  bool is_plain_rtp() const { return plain_rtp_; }
  bool handle_plain_rtp(const input_datagram& datagram);
  void handle_rtcp(const input_datagram& datagram);
  void handle_rtp(const input_datagram& datagram, const RTP_header& header);
  void follow_rtp(const input_datagram& datagram, const RTP_header& header);
  void expect_rtcp(std::int64_t arrival_ms);
  void hear_sender_rtcp();
  void create_recovery_filter(const input_datagram& first, const RTP_header& header);
  // Whether the packet belongs to the stream that is followed; that of a new stream comes after the one kept before it.
  bool admit(const input_datagram& datagram, const RTP_header& header);
  void follow_admitted(const input_datagram& datagram, const RTP_header& header);
  void handle_primary(const input_datagram& datagram, const RTP_header& header);
  void handle_retransmission(const buffer_ptr& packet);
  void pass_reordered(input_datagram arrived);

  bool filter_rtp_packet(const buffer_ptr& packet, std::optional<std::uint32_t> packet_time) override;
  void serve_recovery_filter(const clock_reading& clock, std::size_t max_packets);
  void schedule(buffer_ptr packet, const clock_reading& clock);
  void release(const rist_delayed_packet& packet);

  void arm_rtcp_timer();
  void report();
  current_sender rtcp_sender() const;
  bool send_recovery_request(const buffer_ptr& request) override;
  source_statistics measure_statistics() override;

  const rist_settings settings_;
  stream_identity stream_{settings_.latency_ms};
  input_datagram candidate_;  // The first packet of another stream, while its next one may follow.
  bool kept_back_ = false;    // While that packet goes on.
  sequence_jump_guard jumps_;
  reorder_filter reorder_;
  std::optional<rist_recovery_filter> recovery_;  // From the first primary packet on.
  release_queue delayed_{settings_.delay_mode == rist_delay_mode::full_latency};
  round_trip_meter round_trip_{*this};
  std::uint64_t reported_unrecovered_ = 0;

  rtcp_reporter reporter_;
  source_timer rtcp_timer_;
  std::optional<std::int64_t> first_packet_ms_;  // of the followed sender
  bool heard_rtcp_ = false;                      // from the followed sender
  bool plain_rtp_ = false;
  std::optional<std::int64_t> moved_ms_;  // when the followed sender last went on from another port
};

}  // namespace ulvo
