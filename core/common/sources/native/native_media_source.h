// The media half of a native source; network_source adds the control half. A packet's way through it:
//
//   receive_media -> stream clock, jitter -> qos_filter -> qos_packet_ready -> payload_decoder -> deliver_data
//
// The public operations take source_lock, except the queries, and may be called from any thread. The protected ones
// expect it to be held. The I/O context must outlive the source.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "protocol/messages/keep_alive.h"
#include "recovery/qos_filter.h"
#include "recovery/qos_filter_handler.h"
#include "recovery/recovery_filter_handler.h"
#include "sources/clock_source.h"
#include "sources/data_source.h"
#include "sources/native/delay_histogram.h"
#include "sources/native/jitter_estimator.h"
#include "sources/native/multiplex_table.h"
#include "sources/native/network_source_helpers.h"
#include "sources/native/network_source_settings.h"
#include "sources/native/payload_decoder.h"
#include "sources/native/release_progress.h"
#include "sources/native/source_timer.h"
#include "sources/native/statistics_window.h"
#include "sources/pid_stats.h"

namespace ulvo {

class native_media_source : public data_source,
                            public qos_filter_handler,
                            public recovery_filter_handler,
                            public clock_source_handler {
 public:
  ~native_media_source() override;

  // Builds the QoS chain, or sets it up anew. On false the error code says why.
  bool init_qos(const qos_setup& setup);
  void change_qos(std::uint32_t max_packet_rate, std::int32_t latency_ms, std::optional<bool> arq, bool adaptive);
  void set_skip_fec_wait(bool skip);
  // The data handler then gets an empty delivery each time the chain is served, and after each packet that the chain
  // holds back.
  void set_tick_delivery(bool on);
  // See encryption::create. A refused type or key removes the cipher.
  bool set_manual_decryption(std::string_view type, std::string_view key_hex);
  bool set_manual_encryption(std::string_view type, std::string_view key_hex);

  // What the QoS timer does: releases what is due although no packet has come.
  virtual void check_qos_buffers();
  // Delivers at once all that the chain holds and may release. After a long gap it is otherwise let out a few packets
  // per arrival, so a source that is about to be stopped would take the rest with it.
  void release_backlog();

  // True except between start and stop. No data is delivered meanwhile.
  bool is_stopped() const { return stopped_; }
  virtual bool is_multicast_receiving() const { return false; }
  // Whether multicast reception was ever started.
  virtual bool is_multicast() const { return false; }
  statistics_extremes get_extremes() const { return statistics_.extremes(); }
  std::vector<std::uint64_t> get_delay_histogram() const { return delays_.counts(); }

  // data_source
  std::uint32_t get_ssrc() const override { return ssrc_; }
  bool is_encrypted() const override { return decoder_.is_encrypted(); }
  std::optional<source_statistics> get_statistics() override { return statistics_.current(); }
  std::optional<remote_statistics> get_remote_statistics() const override { return statistics_.remote(); }
  std::vector<std::shared_ptr<data_source>> get_demultiplexed_sources() const override { return programs_.complete(); }
  bool reset_statistics() override;
  void reset_peaks() override;
  bool deliver_data(const delivery& data) override;

 protected:
  native_media_source(asio::io_context& io, const network_source_settings& settings);

  // False when it was so already.
  bool start_media(std::optional<std::uint32_t> multiplex_count);
  bool stop_media();
  // Takes any packet but a control packet, from its header on.
  void receive_media(const buffer_ptr& packet);

  // What the control half does for this one.
  virtual void note_activity() = 0;
  virtual void on_new_flow_round() = 0;
  virtual bool stop_on_drop(std::uint32_t sequence) = 0;
  // A segment of a file that is downloaded is lost for good: the download can only fail.
  virtual void on_file_segment_lost() {}

  // The steps that a bonded source and its links do in their own way.
  virtual bool configure_qos(const qos_setup& setup);
  virtual void set_retransmission_interval(std::uint32_t interval_ms, std::uint32_t delay_ms);
  virtual void handle_network_packet(const buffer_ptr& packet, const clock_reading& arrival);
  // False drops the packet.
  virtual bool handle_flow_control_packet(const buffer_ptr& packet, std::int64_t now);
  virtual void refresh_stats();
  virtual void update_stats();

  // The steps of check_qos_buffers.
  void serve_qos_chain();
  void deliver_tick();
  void schedule_qos_service();

  // Forgets the old stream's packets and clock.
  void reset_reception();
  // Until the next init_qos, packets are delivered as they come.
  void drop_qos() { qos_.reset(); }
  void expect_sequence(std::optional<std::uint32_t> sequence);
  bool has_released_since_reset() const { return progress_.has_begun(); }
  void await_last_sequence(std::optional<std::uint32_t> sequence) { progress_.await_last(sequence); }
  // Outside progressive mode, the packets from here on are the segments of a file from this place on, and go out
  // under their places; with nothing, they go out under a count.
  void place_segments_from(std::optional<std::uint32_t> first_place) { progress_.place_from(first_place); }
  void apply_round_trip();
  reception_report make_reception_report() const;

  virtual void set_connection_ssrc(std::uint32_t ssrc) { ssrc_ = ssrc; }
  void set_peer_is_private(bool is_private) { peer_is_private_ = is_private; }
  // Whether stream data has ever come, by any path.
  bool payload_seen() const { return payload_seen_; }
  void note_payload_seen() { payload_seen_ = true; }

  asio::io_context& io_context() const { return io_; }
  const network_source_settings& settings() const { return settings_; }
  reception_options& options() { return options_; }
  const reception_options& options() const { return options_; }
  // Null without a chain.
  qos_filter* qos() const { return qos_.get(); }
  statistics_window& statistics() { return statistics_; }
  multiplex_table& programs() { return programs_; }
  pid_count_delta get_pid_snapshot() const { return pid_stats_.get_pid_snapshot(); }

  void add_delivered_bytes(std::uint32_t count) override;
  bool qos_packet_ready(const buffer_ptr& packet, std::uint32_t sequence, std::uint32_t previous_stamp) override;
  void deliver_null_datagram() override;
  void on_clock_synced() override { jitter_.enable(); }
  void on_repair_given_up(std::uint32_t sequence) override;

 private:
  struct send_times {
    std::int64_t increasing = 0;
    std::int64_t max = 0;
    std::int32_t delay = 0;  // Of the packet, behind the stream clock.
  };

  bool is_acceptable(const buffer_ptr& packet) const;
  void receive_into_chain(const buffer_ptr& packet, std::optional<std::uint32_t> timestamp);
  void receive_unfiltered(const buffer_ptr& packet);
  void report_first_put();
  void report_last_packet(std::uint32_t wire_sequence);
  void update_flowcontrol(std::uint8_t value, std::int64_t now);
  void update_jitter_measurement(std::uint32_t timestamp, const clock_reading& arrival);
  send_times measure_release(std::uint32_t timestamp);
  bool deliver_pieces(decoded_packet& decoded, std::uint32_t sequence, const send_times& times);

  asio::io_context& io_;
  const network_source_settings settings_;
  reception_options options_;
  std::atomic<bool> stopped_ = true;
  std::atomic<std::uint32_t> ssrc_ = 0;

  network_source_helpers helpers_;
  bool data_seen_ = false;
  bool payload_seen_ = false;
  bool first_put_reported_ = false;
  std::optional<std::uint8_t> flow_control_;
  // Nothing more of the file goes out, and the QoS timer fails the download, outside the chain.
  bool file_segment_lost_ = false;

  // Shared, because a handler may stop the source from inside the chain's put.
  std::shared_ptr<qos_filter> qos_;
  std::optional<clock_source> clock_;
  source_timer qos_timer_;
  jitter_estimator jitter_;

  payload_decoder decoder_;
  release_progress progress_;
  multiplex_table programs_;

  statistics_window statistics_;
  delay_histogram delays_;
  pid_stats pid_stats_;
  std::uint64_t received_count_ = 0;
  std::uint64_t published_bytes_ = 0;
  bool peer_is_private_ = false;
};

}  // namespace ulvo
