// The client core: one thread, the settings, and one connection at a time, which it starts, reads, steers and ends.
//
// A connection ends with its thread. The thread's exit job is the one place that releases the connection and decides
// between "disconnected" and "reconnecting"; then a new thread waits for the next connect.
//
// Locks. `connect_lock_` orders the calls that wait for the client thread, which therefore never takes it. It comes
// before `state_lock_`, which guards the connection and the reader, and is held neither while waiting
// for the client thread nor while reporting to the handler. So the handler may query and read, but may not connect,
// disconnect or seek: those calls fail on the client thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "client/core/client_configuration.h"
#include "client/core/client_error.h"
#include "client/core/reconnect_plan.h"
#include "client/core/session_connection.h"
#include "session/queue/queue_figures.h"

namespace ulvo {

struct accept_request;

struct rendition_ladder {
  std::vector<std::uint32_t> bitrates;  // Ascending.
  std::int32_t current = 0;             // An index.
};

struct pointer_read {
  byte_view bytes;
  bool discontinuity = false;
};

class Corva_client_impl : public client_session_handler {
 public:
  Corva_client_impl();
  // Tells the server nothing: disconnect first.
  ~Corva_client_impl() override;

  // Settings, for the next connection.

  client_configuration& configuration() { return configuration_; }
  virtual bool configure_channel(const std::vector<channel_entry>& channels, bool automatic_migration);
  virtual bool configure_ts_output_stream(const ts_output_settings& output);
  // These two are refused while there is a connection. The handler must outlive the client.
  virtual bool set_handler(Corva_client_handler* handler);
  bool configure_error_correction(const error_correction_settings& correction);
  error_correction_settings read_error_correction_config() const { return configuration_.current().error_correction; }

  // Connecting. True means that the attempt is under way: the handler hears how it ends. After a failure, early or
  // late, the session stays until disconnect.

  bool connect_udp(const connect_request& request);
  // Goes on in the running download's session where the server allows that.
  bool connect_download(const download_request& request);
  // Waits for a pushed stream. True once the handler has heard "connecting"; a failure, early or late, leaves nothing.
  bool accept(const accept_request& request);
  // Returns when the handler has heard "disconnected". False if there was nothing to end.
  virtual bool disconnect(data_error reason);
  void stop_reconnect() { reconnect_.cancel(); }
  // Whether the caller is on the thread that reports to the handler, which destroying the core would have to end.
  virtual bool is_reporting_thread() const;

  client_error last_error() const { return client_error_of(last_data_error_); }
  data_error last_data_error() const { return last_data_error_; }

  // Reading, by one thread. None of these waits for data.

  // Nothing while no data is ready.
  virtual std::optional<read_result> read(byte_span room, bool adaptive);
  // These give nothing without a working connection, and a frame without a buffer while none is ready.
  // The first leaves the frame in place. The second takes it, and keeps its bytes until the next reading call.
  std::optional<output_frame> get_ready_frame();
  virtual std::optional<output_frame> lend_frame();
  // Never gives bytes: it only takes the report of a discontinuity off the next read.
  pointer_read read_pointer();

  // Steering. Each is false without a session.

  bool set_pause(bool pause);
  // Once it has returned, reads give nothing from the old position.
  bool seek(seek_mode mode, std::uint64_t position);
  // An index into the channels; a negative one goes back to automatic migration.
  bool manual_migrate(std::int32_t index, bool smooth);
  // An index into the ladder; a negative one leaves the choice to the session again.
  bool adaptive_bitrate_switch(std::int32_t index);
  bool set_source_bitrate(std::uint64_t bitrate);

  // Queries.

  virtual session_statistics get_statistics() const;
  virtual std::optional<session_descriptors> get_descriptors() const;
  std::optional<rendition_ladder> query_adaptive_info() const;
  std::optional<source_stream_info> get_source_stream_info() const;
  queue_fullness query_progressive() const;
  // -1 if the connection stores nothing.
  std::int64_t query_downloaded_bytes() const;
  bool has_output() const;
  std::uint8_t get_video_profile() const;
  // Whether the stream brought its own key.
  bool get_stream_byte() const;

  // What the connection reports. None takes a lock of the core, as the caller may hold its source's.
  void on_resume_point(bool on_demand, std::int32_t duration_s) override;
  void connect_failed(data_error error) override;
  void on_seek_done() override { seeking_ = false; }
  void on_download_connected(bool ok) override { download_connected_ = ok; }

 protected:
  Corva_client_handler* handler() const { return handler_; }
  // Ends the client thread for good. A derived class calls it first in its destructor.
  void shut_down();

 private:
  struct running_download {
    std::string host;
    std::uint16_t port = 0;
    std::uint32_t settings_revision = 0;

    bool operator==(const running_download&) const = default;
  };

  // These need the state lock. A refusal is logged under the caller's name, if one is given.
  bool may_connect(const client_settings& settings, const char* caller) const;
  connection_context begin_connection(bool skip_rtp);
  bool start_pull(const connect_request& request);
  connection* working_connection() const { return disconnecting_ ? nullptr : connection_.get(); }
  std::shared_ptr<client_session> session() const { return connection_ ? connection_->session() : nullptr; }

  // These need the connect lock, and take the state lock.
  bool reuse_download(const std::vector<channel_entry>& channels, std::uint64_t start_offset);
  bool disconnect_locked(data_error reason);
  bool begin_disconnect();
  bool reposition(std::function<bool(client_session&)> move);

  bool post_to_session(std::function<void(client_session&)> job);

  // These run on the client thread.
  bool start_listener(const accept_request& request);
  void disconnect_external(data_error reason);
  void disconnect_internal(bool send_message, std::uint64_t connection_number);
  void client_thread_exit();
  void reconnect(const boost::system::error_code& timer_error);

  client_log_tag log_tag_{this};
  client_configuration configuration_{log_tag_};
  const std::shared_ptr<chunked_buffer_pool> buffer_pool_;
  const std::shared_ptr<std::atomic<std::uint32_t>> last_ssrc_;
  const std::shared_ptr<worker_thread> client_thread_;
  reconnect_plan reconnect_;
  resume_point resume_;

  std::atomic<Corva_client_handler*> handler_{nullptr};
  std::atomic<data_error> last_data_error_{data_error::none};
  // Keeps a late report of one connection from ending the next.
  std::atomic<std::uint64_t> connection_number_{0};
  std::atomic<bool> seeking_{false};
  std::atomic<bool> download_connected_{false};

  std::mutex connect_lock_;
  mutable std::mutex state_lock_;
  // Changed only while the client thread has no connection, or by that thread itself.
  std::unique_ptr<connection> connection_;
  bool disconnecting_ = false;
  std::optional<running_download> download_;
  frame_reader reader_{resume_};
};

}  // namespace ulvo
