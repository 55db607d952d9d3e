// The source of a stream that is pulled from a server: live, progressive, or one rendition of an adaptive stream.
// pull_client connects it. This class does what the server asks for afterwards: to pull again, or to receive the
// stream from a multicast group or from another peer.
//
//   const auto source = std::make_shared<pull_source_2>(io, pull_source_settings{...});
//   source->set_data_handler(this);
//   source->set_request_params({...});
//   source->start({.network = network, .host = host, .port = port});
#pragma once

#include <cstdint>

#include "foundation/buffer/object_counter.h"
#include "protocol/messages/push.h"
#include "sources/pull/multicast_reception.h"
#include "sources/pull/p2p_reception.h"
#include "sources/pull/pull_client.h"

namespace ulvo {

struct latency_figures {
  std::int32_t latency_ms = 0;  // As agreed with the server.
  // The least time that an outstanding retransmission request has left; the whole latency when there is none.
  std::uint32_t max_latency_ms = 0;
  std::uint32_t current_latency_ms = 0;
  bool arq = false;
};

class pull_source_2 final : public pull_client {
 public:
  pull_source_2(asio::io_context& io, const pull_source_settings& settings);
  ~pull_source_2() override;

  bool start(const pull_start& how);
  bool stop() override;
  bool pause() override;
  // Only for a file transfer; see set_large_packets.
  bool set_bitrate(std::uint64_t bitrate) override;
  // Sends the value only if the server does not have it.
  bool send_msg_243(std::uint64_t sync_value) override;
  // Marks the stream as a file transfer, whose packets carry 1420 bytes.
  void set_large_packets(bool large);
  // Takes source_lock.
  latency_figures get_network_stats() const;

  // What the timers do: fall back to the server when nothing has come by the other path.
  void check_multicast_status();
  void check_p2p_status();

  source_type get_source_type() const override { return source_type::ulvo_pull; }
  bool is_multicast_receiving() const override { return multicast_.is_receiving(); }
  bool is_multicast() const override { return multicast_.was_started(); }

  buffer_ptr on_orva_message(const buffer_ptr& request) override;
  void on_orva_reply(const buffer_ptr& reply) override;

 private:
  void on_new_channel(const std::shared_ptr<UDPSendRecv>& channel) override;
  void on_multicast_offer(const address_record& group) override;
  void set_connection_ssrc(std::uint32_t ssrc) override;
  bool send_keepalive() override;
  bool send_recovery_request(const buffer_ptr& request) override;

  // Each does what a message asks, and gives the status to answer with.
  using reaction = protocol_status (pull_source_2::*)(const buffer_ptr& packet);
  protocol_status on_repull(const buffer_ptr& packet);
  protocol_status on_file_info_update(const buffer_ptr& packet);
  protocol_status on_config_multicast(const buffer_ptr& packet);
  protocol_status on_config_multicast_new(const buffer_ptr& packet);
  protocol_status on_stop_multicast(const buffer_ptr& packet);
  protocol_status on_p2p_target(const buffer_ptr& packet);
  protocol_status on_p2p_ping(const buffer_ptr& packet);
  // For a stream that is described only after the pull was accepted. False when that fails the source.
  bool start_late_recovery(const buffer_ptr& source_update);

  bool join_group(const address_record& group, std::chrono::milliseconds patience);
  void stop_multicast();
  // Without a peer, the channel to the present one is closed.
  void configure_p2p_target(const std::optional<p2p_peer>& peer);
  void schedule_p2p_check();
  void end_p2p();
  // The server sends the stream again, and its chain is built as it was before the peer. False when that fails the
  // source.
  bool return_to_server();

  // What the server's stream was received with, kept while a peer sends it.
  struct server_terms {
    std::uint8_t fec_type = 0;
    bool alt_request_type = false;
  };

  const counted_object counted_;
  worker_thread* worker_ = nullptr;
  multicast_reception multicast_;
  p2p_reception p2p_;
  server_terms before_peer_;
};

}  // namespace ulvo
