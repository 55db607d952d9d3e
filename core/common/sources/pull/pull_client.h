// The connecting half of a pull source; pull_source_2 adds what happens once the stream runs.
//
//   connect -> key exchange, or a DTLS handshake -> pull request -> accepted, redirected, adaptive or refused
//
// Configure it, give it a data handler, then start it. After a failure it is not used again: connecting anew is the
// owner's business. Start and stop it on the thread that runs its network; otherwise the rules of network_source hold.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "protocol/channel/udp_sendrecv.h"
#include "sources/native/network_source.h"
#include "sources/pull/pull_keys.h"
#include "sources/pull/pull_request.h"
#include "sources/pull/server_route.h"

namespace ulvo {

class pull_client : public network_source {
 public:
  // Configuration, before start.
  void set_request_params(const pull_request_params& params);
  void set_request_mode(pull_mode mode, std::uint64_t position);
  void set_download_range(std::uint64_t position, std::uint64_t end);
  void set_adaptive_ladder(adaptive_rendition rendition) { request_.rendition = std::move(rendition); }
  // Whether a DTLS server's certificate has to verify. It has by default.
  void set_no_flag(bool verify) { set_ignore_cert(!verify); }

  // Resolves the host, which may block, and begins the handshake. On false the error code says why.
  bool start(const pull_start& how);
  bool stop() override;

  // Moves a download to another stream or position. False for anything but a running download of on-demand content.
  bool change_stream(const stream_change& change) override;
  // Whether the server has said that it takes such changes.
  bool change_supported() const { return change_supported_; }

  int attempt_number() const override { return route_.redirects(); }
  host_and_port get_remote_endpoint() const override { return route_.server(); }
  std::string get_remote_address() const override { return route_.server().host; }
  std::string get_remote_endpoint_text() const override;

  void on_message(const buffer_ptr& packet) override;
  void on_orva_reply(const buffer_ptr& reply) override;
  void on_dtls_report_status(dtls_status status, bool turned_off) override;

 protected:
  pull_client(asio::io_context& io, const pull_source_settings& settings);
  ~pull_client() override;

  // The channel is a new one, to the same or another server.
  virtual void on_new_channel(const std::shared_ptr<UDPSendRecv>& channel) = 0;
  virtual void on_multicast_offer(const address_record& group) = 0;

  // A refresh wants no reply: it only tells the server that we are still there.
  bool send_pull_source(bool keepalive_refresh);
  // Connects to the route's server, once the current call stack has unwound.
  void schedule_reconnect(std::chrono::milliseconds delay);
  // Builds the QoS chain for a stream. When that fails, so does the source.
  bool start_recovery(const source_info& stream, bool progressive, std::optional<std::uint32_t> first_sequence);
  void set_fec_type(std::uint8_t type);
  std::uint8_t fec_type() const { return fec_type_; }

  pull_request& request() { return request_; }
  server_route& route() { return route_; }
  const std::shared_ptr<UDPNetwork>& network() const { return network_; }
  const std::shared_ptr<UDPSendRecv>& control_channel() const { return channel_; }

 private:
  bool connect(std::uint32_t ssrc, bool notifications_off);
  void reconnect();
  // The server's address, once there is a socket to reach it with.
  std::optional<udp_endpoint> open_socket(bool notifications_off);
  bool send_key_exchange(bool notifications_off);
  void key_exchange_done();
  pull_attempt next_attempt(std::uint32_t ssrc) const;

  void on_key_exchange_reply(const buffer_ptr& packet);
  void on_pull_reply(const buffer_ptr& packet);
  void on_change_reply(const buffer_ptr& packet);
  void follow_redirect(message_reader& in, bool port_matters);
  void accept_pull(const pull_source_2_reply& reply, message_reader& in);
  void adopt_connection(const pull_source_2_reply& reply);
  void adopt_content_key(const source_info& stream);
  void adopt_start_position(const source_description& description);

  pull_request request_;
  server_route route_;
  pull_keys keys_;
  pull_source_handler* const adaptive_handler_;
  const std::shared_ptr<std::atomic<std::uint32_t>> last_ssrc_;
  const std::uint32_t min_receive_buffer_;
  const std::optional<std::uint8_t> fixed_fec_type_;
  std::uint8_t fec_type_;
  std::atomic<bool> change_supported_ = false;
  std::atomic<int> unanswered_changes_ = 0;

  std::shared_ptr<UDPNetwork> network_;
  std::shared_ptr<UDPSendRecv> channel_;
  source_timer next_step_;  // Of the handshake.
};

}  // namespace ulvo
