// The base of every stream source: its identity and state, its buffer pools, and the last step of delivery.
//
// A source has no thread of its own and is always held by a shared pointer. Any thread may call the queries,
// whatever locks it holds: none of them takes source_lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/buffer/chunked_buffer_pool.h"
#include "foundation/buffer/object_counter.h"
#include "foundation/status/alertable.h"
#include "foundation/status/connection_state.h"
#include "foundation/status/data_error.h"
#include "foundation/text/ulvo_guid.h"
#include "network/tls/certificate_report.h"
#include "protocol/messages/peer_record.h"
#include "sources/bonding_info.h"
#include "sources/fixups/pid_mapper.h"
#include "sources/guarded.h"
#include "sources/source_handlers.h"
#include "sources/source_statistics.h"
#include "sources/source_type.h"
#include "wire/byte_reader.h"

namespace ulvo {

class scte_inserter;

struct host_and_port {
  std::string host;
  std::uint16_t port = 0;

  bool operator==(const host_and_port&) const = default;
};

struct data_source_settings {
  std::string name;
  data_source_data_handler* data_handler = nullptr;
  std::int32_t source_index = -1;
  bool pmt_fix_enabled = false;  // Add an SCTE 35 stream to the first program.
};

class data_source : public alertable, public base_pid_mapper_handler, public std::enable_shared_from_this<data_source> {
 public:
  static constexpr std::uint32_t buffer_bytes = 1500;

  explicit data_source(data_source_settings settings);
  ~data_source() override;

  static std::int64_t live_instances();

  // Guards a source's working state. It is recursive because handlers, which are called under it, call back.
  std::recursive_mutex& source_lock() const { return source_lock_; }

  void set_data_handler(data_source_data_handler* handler) { data_handler_ = handler; }
  data_source_data_handler* data_handler() const { return data_handler_; }
  void set_alert_listener(source_alert_listener* listener) { alert_listener_ = listener; }

  // Control. False means that this kind of source cannot do it, or not now.
  virtual bool stop() { return true; }
  // Tells the peer that we are leaving, and why.
  virtual bool disconnect(data_error /*reason*/) { return false; }
  virtual bool pause() { return false; }
  virtual bool resume() { return false; }
  virtual bool set_bitrate(std::uint64_t /*bitrate*/) { return false; }
  virtual bool set_playrate(float /*rate*/) { return false; }
  virtual bool stop_p2p() { return false; }
  virtual bool send_direct(byte_view /*datagram*/, const host_and_port& /*to*/) { return false; }

  // Identity.
  virtual source_type get_source_type() const = 0;
  const std::string& get_id() const { return name_; }
  virtual std::uint32_t get_ssrc() const { return instance_ssrc_; }
  void set_ssrc(std::uint32_t ssrc) { instance_ssrc_ = ssrc; }
  virtual std::int32_t get_source_index() const { return source_index_; }
  std::string get_label() const { return label_.load(); }
  void set_label(std::string label) { label_.store(std::move(label)); }
  // The session identifier is the stream's password: keep it out of the log.
  session_guid get_session() const { return session_.load(); }
  void set_session(const session_guid& session) { session_.store(session); }
  std::string get_remote() const { return remote_.load(); }
  virtual std::optional<peer_record> get_peer_record() const { return std::nullopt; }

  // State.
  connection_state get_status() const { return status_; }
  data_error get_error_code() const { return error_; }
  std::string_view get_error_text() const { return error_code_name(error_); }
  void set_error(data_error error) { error_ = error; }
  void mark_started();
  void clear_start_time() { start_time_ms_ = 0; }
  // Whole seconds since mark_started; 0 when the start time is cleared.
  virtual std::int64_t get_uptime() const;

  // The stream.
  std::optional<source_description> get_source_description() const { return description_.load(); }
  // The content key that came with the stream; empty when there is none.
  std::vector<std::uint8_t> get_key() const { return key_.load(); }
  virtual bool is_encrypted() const { return !get_key().empty(); }
  bool is_progressive() const { return progressive_; }
  virtual std::int32_t get_latency() const { return latency_ms_; }
  virtual std::int32_t get_max_packet_rate() const { return max_packet_rate_; }
  virtual std::vector<std::shared_ptr<data_source>> get_demultiplexed_sources() const { return {}; }

  // The connection.
  virtual std::string get_remote_address() const { return {}; }
  virtual host_and_port get_remote_endpoint() const { return {}; }
  virtual std::string get_remote_endpoint_text() const { return get_remote_address(); }
  virtual bool is_remote_address(const std::string& address) const { return get_remote_address() == address; }
  virtual std::string get_local_address() const { return {}; }
  virtual std::string get_local_info() const { return {}; }
  virtual std::string get_local_nic() const { return {}; }
  virtual std::uint16_t get_local_port() const { return 0; }
  virtual bool is_dtls() const { return false; }
  virtual certificate_report get_certificate_info() const { return default_certificate_info(); }

  // The links of a bonded source.
  virtual bool add_link(std::shared_ptr<data_source> /*link*/) { return false; }
  virtual std::shared_ptr<data_source> find_link(const std::string& /*remote*/) const { return nullptr; }
  virtual std::vector<std::shared_ptr<data_source>> get_links() const { return {}; }
  virtual bonding_info get_bonding_info() const { return {}; }

  // Statistics. Nothing from a source that keeps none.
  virtual std::optional<source_statistics> get_statistics() { return std::nullopt; }
  virtual std::optional<remote_statistics> get_remote_statistics() const { return std::nullopt; }
  virtual bool reset_statistics();
  virtual void reset_peaks() {}
  std::uint64_t get_delivered_bytes() const { return delivered_bytes_; }
  std::uint64_t future_drops() const { return future_drops_; }

  // Buffers. Without a pool the takes give one from the heap; from an exhausted pool, an empty handle.
  void init_buffer_pool(bool single_threaded);
  void init_raw_buffer_pool(bool single_threaded);
  const std::shared_ptr<chunked_buffer_pool>& get_source_buffers() const { return source_buffers_; }
  const std::shared_ptr<chunked_buffer_pool>& get_source_raw_buffers() const { return raw_buffers_; }
  buffer_ptr get_buffer() const;
  buffer_ptr get_raw_buffer() const;

  // Hands a packet to the data handler and returns its answer. Without a handler, and for a packet that is due
  // more than two minutes ahead, it is dropped and the answer is true.
  virtual bool deliver_data(const delivery& data);

  // Fix-ups of the transport stream; see scte_inserter.h and pid_mapper.h. Any one thread may call add_scte and
  // set_pid_mapper; the rest is for the delivery path.
  bool is_pmt_fix_enabled() const { return scte_ != nullptr; }
  bool fix_pmt_in_buffer(buffer_ptr& packets);
  bool add_scte(std::string_view base64_section);
  // The queued cues, numbered, seven to a buffer. Each buffer starts with a copy of the headroom of `model`.
  std::vector<buffer_ptr> take_scte_packets(const buffer_ptr& model);
  void set_pid_mapper(std::shared_ptr<pid_mapper> mapper);
  bool has_pid_mapper() const { return has_pid_mapper_; }
  pid_map_result map_pids(buffer_ptr& packets);
  bool get_pid_mapper_info(pid_mapper_info& info) const;
  std::string pid_map_error_text() const { return pid_map_error_text_.load(); }
  void on_pid_map_error(pid_map_error code, std::uint16_t source_pid, std::uint16_t target_pid) override;

 protected:
  void on_alert_raised(stream_health alert) override;
  void on_alert_cleared(stream_health alert) override;
  virtual void add_delivered_bytes(std::uint32_t count);

  void set_status(connection_state status) { status_ = status; }
  void set_remote(std::string remote) { remote_.store(std::move(remote)); }
  void set_source_description(std::optional<source_description> description) {
    description_.store(std::move(description));
  }
  void set_key(std::vector<std::uint8_t> key) { key_.store(std::move(key)); }
  void set_progressive(bool progressive) { progressive_ = progressive; }
  void set_latency(std::int32_t latency_ms) { latency_ms_ = latency_ms; }
  void set_max_packet_rate(std::int32_t packets_per_second) { max_packet_rate_ = packets_per_second; }
  void set_source_buffers(std::shared_ptr<chunked_buffer_pool> pool) { source_buffers_ = std::move(pool); }
  void set_raw_buffers(std::shared_ptr<chunked_buffer_pool> pool) { raw_buffers_ = std::move(pool); }

 private:
  bool is_due_too_late(const delivery& data) const;
  std::shared_ptr<chunked_buffer_pool> make_pool(std::string_view operation, std::string name,
                                                 bool single_threaded) const;

  const counted_object counted_;
  const std::string name_;
  const std::int32_t source_index_;
  mutable std::recursive_mutex source_lock_;
  std::atomic<data_source_data_handler*> data_handler_;
  std::atomic<source_alert_listener*> alert_listener_ = nullptr;

  std::atomic<std::uint32_t> instance_ssrc_;
  guarded<std::string> label_;
  guarded<std::string> remote_;
  guarded<session_guid> session_;

  std::atomic<connection_state> status_ = connection_state::offline;
  std::atomic<data_error> error_ = data_error::none;
  std::atomic<std::int64_t> start_time_ms_;

  guarded<std::optional<source_description>> description_;
  guarded<std::vector<std::uint8_t>> key_;
  std::atomic<bool> progressive_ = false;
  std::atomic<std::int32_t> latency_ms_ = 0;
  std::atomic<std::int32_t> max_packet_rate_ = 200;

  std::shared_ptr<chunked_buffer_pool> source_buffers_;  // For whole native packets.
  std::shared_ptr<chunked_buffer_pool> raw_buffers_;     // For bare payloads.
  std::atomic<std::uint64_t> delivered_bytes_ = 0;
  std::atomic<std::uint64_t> future_drops_ = 0;

  const std::unique_ptr<scte_inserter> scte_;
  guarded<std::shared_ptr<pid_mapper>> pid_mapper_;
  std::atomic<bool> has_pid_mapper_ = false;  // Spares the packet path the mutex above.
  guarded<std::string> pid_map_error_text_;
};

}  // namespace ulvo
