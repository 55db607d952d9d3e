// Receives one stream that a sender pushes. The push acceptor has done the handshake, so the source starts with its
// channel, SSRC, latency and key settled, and is connected at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/fec_settings.h"
#include "sources/native/network_source.h"

namespace ulvo {

struct push_source_settings {
  network_source_settings source;
  reception_options options;
  source_description description;
  std::string label;
  std::vector<std::uint8_t> content_key;  // Empty when none was agreed.
  std::optional<peer_record> record;
  local_binding local;
  bool p2p_connected = false;     // The request came over a peer-to-peer connection.
  bool skip_qos_service = false;  // Someone else calls on_channel_tick.
};

// The outcome of the handshake.
struct push_connection {
  node_guid remote;
  session_guid session;
  std::shared_ptr<network_channel> channel;
  std::uint32_t ssrc = 0;
  peer_params params;
  std::uint32_t max_packet_rate = 0;
  fec_settings fec;
  bool skip_fec_wait = false;
  std::shared_ptr<chunked_buffer_pool> fec_pool;
  bool arq = true;
  std::optional<std::uint32_t> multiplex_count;
  std::uint16_t request_value = 0;  // The sender's own; only kept.
};

struct pushing_peer {
  std::string address;
  std::uint16_t port = 0;
  std::uint16_t request_value = 0;
};

// Where the sender is to send the stream directly.
struct p2p_redirection {
  std::string host;  // Empty ends the redirection.
  std::uint16_t port = 0;
  std::uint16_t remote_port = 0;
  std::uint32_t ssrc = 0;  // Unless 0, it becomes the connection's.
  fec_settings fec;
};

class push_source : public network_source {
 public:
  push_source(asio::io_context& io, const push_source_settings& settings);
  ~push_source() override;

  // On false the error code says why, and the source is left for the caller to stop.
  virtual bool start(const push_connection& connection);
  bool stop() override;

  // Moves the QoS chain on although no packet has come.
  void on_channel_tick();
  void check_qos_buffers() override;

  // While the stream takes a peer-to-peer path, no statistics are measured here; set_qos_stats brings them.
  virtual bool set_p2p_flags(bool p2p, bool secondary);
  bool p2p_secondary_flag() const { return p2p_secondary_; }
  void set_p2p_target(const p2p_redirection& target);
  bool stop_p2p() override;
  void set_qos_stats(const source_statistics& counters);

  virtual bool is_bonded() const { return false; }
  pushing_peer get_peer_endpoint() const { return peer_.load(); }
  fec_settings get_fec_settings() const { return fec_.load(); }
  source_type get_source_type() const override { return p2p_ ? source_type::p2p : source_type::ulvo_push; }
  std::optional<peer_record> get_peer_record() const override { return record_; }
  std::string get_remote_address() const override { return peer_.load().address; }

  // sendrecv_handler
  buffer_ptr on_orva_message(const buffer_ptr& request) override;
  void on_send_failed(const buffer_ptr& request, channel_error error) override;
  void on_tick() override { on_channel_tick(); }

 protected:
  // The session identifier is the stream's password, so the log shows this in its place.
  static constexpr std::string_view masked_session = "****";

  // The steps of start, around the attachment of the channel. The caller holds source_lock.
  void adopt_peer(const push_connection& connection);
  static qos_setup qos_setup_for(const push_connection& connection);
  bool begin_receiving(const qos_setup& setup, std::optional<std::uint32_t> multiplex_count);

  void update_stats() override;

 private:
  const counted_object counted_;
  const std::optional<peer_record> record_;
  const bool p2p_connected_;
  const bool skip_qos_service_;
  std::atomic<bool> p2p_ = false;
  std::atomic<bool> p2p_secondary_ = false;
  guarded<pushing_peer> peer_;
  guarded<fec_settings> fec_;
};

}  // namespace ulvo
