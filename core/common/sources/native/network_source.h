// The base of every source that speaks the native protocol. To the media half (native_media_source) it adds the
// conversation with the peer: its messages and our requests, the keep-alive, and the report of a failure.
//
// A subclass brings the channel and the handshake, and then calls init_network, init_qos and start. The rules for
// threads are those of the media half.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol/channel/network_channel.h"
#include "protocol/channel/sendrecv_handler.h"
#include "protocol/messages/stream_control.h"
#include "sources/native/control_link.h"
#include "sources/native/native_media_source.h"

namespace ulvo {

struct migration_request {
  std::string name;
  std::uint32_t sequence = 0;
  bool smooth = false;  // The new rendition continues the old one's packets, under the same SSRC.
  std::uint32_t bitrate = 0;
  std::uint8_t rendition_index = 0;
};

struct stream_change {
  std::string stream_name;
  std::uint64_t bitrate = 0;
  std::uint64_t position = 0;
  std::uint64_t end = UINT64_MAX;
};

struct local_binding {
  std::string nic;
  std::string alt_nic;
  std::uint16_t port = 0;
};

class network_source : public native_media_source, public sendrecv_handler {
 public:
  void set_status_handler(network_source_status_handler* handler) { status_handler_ = handler; }

  // Requests to the sender. Each is false when no buffer is free; one that is never answered fails the source.
  bool pause() override;
  bool resume() override;
  bool set_playrate(float rate) override;
  // True, without an effect, on a stopped source.
  bool seek(seek_mode mode, std::uint64_t position);
  bool migrate(const migration_request& request);
  virtual bool send_msg_243(std::uint64_t sync_value);
  virtual bool change_stream(const stream_change& /*change*/) { return false; }
  bool disconnect(data_error reason) override;

  // Lets go of the channel and the QoS chain in any case; false when the source was not started.
  bool stop() override;

  // What the status timer does every second: notices a silent peer, closes a statistics window, sends a keep-alive.
  virtual void check_connection_status();

  // The first packet after the latest seek, change or accepted pull, where that is known.
  std::optional<std::uint32_t> seek_sequence() const { return seek_point_.load().sequence; }
  // The byte of the content at which that packet begins, where the position was asked for in bytes.
  std::optional<std::uint64_t> seek_offset() const { return seek_point_.load().offset; }
  // From the start to the peer's last sign of life.
  std::int64_t connected_seconds() const;
  virtual int attempt_number() const { return 0; }
  std::string get_local_info() const override { return local_.load().alt_nic; }
  std::string get_local_nic() const override { return local_.load().nic; }
  std::uint16_t get_local_port() const override { return local_.load().port; }
  bool is_dtls() const override;
  certificate_report get_certificate_info() const override;

  // sendrecv_handler
  void on_message(const buffer_ptr& packet) override;
  buffer_ptr on_orva_message(const buffer_ptr& request) override;
  void on_orva_reply(const buffer_ptr& reply) override;
  void on_send_failed(const buffer_ptr& request, channel_error error) override;
  void on_recv_failed(channel_error error) override;
  void on_dtls_report_status(dtls_status status, bool turned_off) override;

 protected:
  network_source(asio::io_context& io, const network_source_settings& settings);

  // Both start the channel, in place of any earlier one. The second is for one without a peer address of its own.
  void init_network(std::uint32_t ssrc, const std::shared_ptr<network_channel>& channel);
  void attach_channel(std::uint32_t ssrc, const std::shared_ptr<sendrecv_logic>& channel);
  // Lets data flow and begins the status checks. False when it is started already.
  bool start(std::optional<std::uint32_t> multiplex_count = std::nullopt);

  // Gives the connection up, once. The status handler may stop and release the source from inside.
  void network_failure(data_error error, bool notifications_off = false);
  bool send_disconnect(data_error reason);
  virtual bool send_keepalive();
  keep_alive_2_msg make_keepalive() const;

  // The steps of check_connection_status.
  bool has_timed_out() const;
  void report_bitrate_once();
  void schedule_status_check(std::chrono::milliseconds delay = status_check_interval);

  // Takes a description that replaces the current one from the same sender.
  void replace_description(source_description description);
  // A position in a file that is downloaded, asked for in bytes, places the segments that follow.
  void set_seek_point(std::optional<std::uint32_t> sequence, std::optional<std::uint64_t> offset) {
    seek_point_.store({.sequence = sequence, .offset = offset});
    place_segments_from(offset && options().large_packets ? sequence : std::nullopt);
  }
  // The peer may be silent for as long as the latency, but at least for ten seconds.
  void set_keepalive_timeout_for(std::int32_t latency_ms);
  void set_local_binding(local_binding local) { local_.store(std::move(local)); }
  // The secret that content keys are wrapped with.
  void set_session_key(std::vector<std::uint8_t> key) { session_key_ = std::move(key); }
  const std::vector<std::uint8_t>& session_key() const { return session_key_; }
  // Whether the connection goes on while the sender has no stream.
  void set_allow_no_source(bool allow) { allow_no_source_ = allow; }
  void set_ignore_cert(bool ignore) { ignore_cert_ = ignore; }
  bool ignore_cert() const { return ignore_cert_; }

  control_link& link() { return link_; }
  const control_link& link() const { return link_; }
  network_source_status_handler* status_handler() const { return status_handler_; }
  std::shared_ptr<sendrecv_handler> as_channel_handler();

  void set_connection_ssrc(std::uint32_t ssrc) override;
  void note_activity() override;
  void on_new_flow_round() override;
  bool stop_on_drop(std::uint32_t sequence) override;
  void on_file_segment_lost() override { network_failure(data_error::bad_stream_data); }
  bool send_recovery_request(const buffer_ptr& request) override;

 private:
  static constexpr std::chrono::milliseconds status_check_interval{1000};

  buffer_ptr on_source_update(const buffer_ptr& request);
  void on_disconnect(const buffer_ptr& request);
  buffer_ptr on_multiplex_add(const buffer_ptr& request);
  buffer_ptr on_last_packet(const buffer_ptr& request);
  buffer_ptr on_custom_message(const buffer_ptr& request);
  void on_migrate_reply(const buffer_ptr& reply);
  void on_keepalive_reply(const buffer_ptr& reply);
  void on_seek_reply(const buffer_ptr& reply);

  control_link link_;
  std::atomic<network_source_status_handler*> status_handler_;
  guarded<local_binding> local_;
  std::vector<std::uint8_t> session_key_;
  struct seek_point {
    std::optional<std::uint32_t> sequence;
    std::optional<std::uint64_t> offset;
  };
  guarded<seek_point> seek_point_;
  int unanswered_seeks_ = 0;
  bool allow_no_source_ = true;
  bool ignore_cert_ = false;

  source_timer status_timer_;
  std::atomic<std::int64_t> started_at_ms_ = 0;
  std::atomic<std::int64_t> last_activity_ms_ = 0;
  std::int64_t keepalive_timeout_ms_ = 20'000;
  bool bitrate_reported_ = false;
  bool flow_round_seen_ = false;
};

}  // namespace ulvo
