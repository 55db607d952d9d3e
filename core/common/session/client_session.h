// One receiver connection: it builds a source, queues what that delivers, and serves frames to the reader.
//
//   source -> on_data_source_new_data -> output_stage's queue -> frame_output -> GetFrame
//
// Hold it by a shared pointer, configure it, connect it once, and disconnect it on the client thread before letting
// go. The owner and the client thread must outlive it. It has no lock: each of its parts guards what threads share.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol/messages/stream_control.h"
#include "session/adaptive/adaptive_switch.h"
#include "session/frame_output.h"
#include "session/migration/bitrate_migration.h"
#include "session/output_stage.h"
#include "session/pull_factory.h"
#include "session/rist_pull.h"
#include "session/session_handlers.h"
#include "session/session_settings.h"
#include "session/session_statistics.h"
#include "session/source_slot.h"
#include "session/stream_facts.h"

namespace ulvo {

struct session_descriptors {
  int thread_id = 0;
  int socket = 0;  // 0 without one.
};

class client_session final : public std::enable_shared_from_this<client_session>,
                             private adaptive_switch_handler,
                             private pull_source_handler,
                             private ready_queue_handler {
 public:
  client_session(client_session_handler& owner, worker_thread& client_thread, client_session_settings settings);
  ~client_session() override;

  // Configuration, before the connect.
  // False when the host does not resolve. Only a transport stream is forwarded.
  bool set_ts_output(const ts_output_settings& output) { return output_.set_ts_output(output); }
  void set_progressive(progressive_cache cache) { output_.set_cache(std::move(cache)); }
  // See encryption::create; "none" is off.
  void set_decryption(std::string type, std::string key) { output_.set_decryption(std::move(type), std::move(key)); }
  // False, with nothing changed, when a level lies outside 0 to 1.
  bool set_adaptive_limits(speed_limits limits) { return output_.set_speed_limits(std::move(limits)); }

  // Each resolves the host and leaves the rest to the client thread. On false, connect_failed has been called.
  // An index out of range starts with the highest bitrate, as a download always does.
  bool connect_udp(client_session_params params, const std::vector<rendition>& renditions, std::int32_t start_index);
  bool connect_download(client_session_params params, const std::vector<rendition>& renditions);
  bool connect_rist(const rist_mp_config& config, const std::string& local_nic, std::uint16_t local_port,
                    std::int32_t latency_ms);

  // For the client thread.
  // The output queue stays, so the reader may still drain it.
  void disconnect(bool send_message, data_error reason);
  bool set_pause(bool pause);
  bool seek(seek_mode mode, std::uint64_t position);
  // Moves a download to the first of the renditions, from a byte position on.
  bool change_stream(const std::vector<rendition>& renditions, std::uint64_t position);
  bool set_bitrate(std::uint64_t bitrate);

  // For the one reader. The second treats any stream but a download as an adaptive one.
  output_frame GetFrame();
  output_frame GetFrameAndroid();

  // For any thread.
  // A bitrate of 0 or less gives the choice back to the session.
  bool manual_migrate(std::int64_t bitrate, bool smooth);
  // False unless the stream is adaptive. A bitrate that is not on its ladder gives the choice back to the session.
  bool adaptive_bitrate_switch(std::uint32_t bitrate) { return adaptive_.force_bitrate(bitrate); }
  std::optional<adaptive_info> get_adaptive_info() const { return adaptive_.info(); }
  std::optional<source_stream_info> get_source_stream_info() const { return stream_.info(); }
  session_statistics query_statistics() const;
  session_descriptors get_descriptors() const;
  std::uint8_t get_video_profile() const { return frames_.video_profile(); }
  // Whether the key came with the stream.
  bool has_stream_key() const { return output_.has_stream_key(); }
  // Null until the stream has been described. Ask it for has_output, get_fullness and get_buffered_bytes.
  std::shared_ptr<ready_queue> output_queue() const { return output_.queue(); }

 private:
  void post(plain_job job);
  job_poster poster();
  bool check_host(const std::string& host, std::uint16_t port);
  void begin_connect();
  void connect_udp_impl();
  void connect_download_impl();
  void connect_rist_impl(const rist_pull_request& request);
  void adopt(const started_pull& pull, const char* caller);
  bool start_stream(data_source& source, const source_description& description);
  void end_stream();
  bool enqueue(ready_queue& queue, const delivery& data);
  bool seek_at_source(seek_mode mode, std::uint64_t position);
  output_frame next_queued_frame() const;

  // From the source
  bool on_data_source_new_data(const delivery& data) override;
  bool on_data_source_new_info(std::shared_ptr<data_source> source,
                               const std::optional<source_description>& description) override;
  bool on_data_source_info_update(std::shared_ptr<data_source> source,
                                  const std::optional<source_description>& description) override;
  void on_data_source_migrate_done(const migration_result& result) override;
  void on_data_source_seek_sequence(std::uint32_t sequence) override;
  void on_data_source_alert(std::shared_ptr<data_source> source, stream_health alert, bool raised) override;
  void on_data_source_first_put() override;
  void on_data_source_last_sequence(std::uint32_t sequence) override;
  void on_network_source_fatal_error(std::shared_ptr<data_source> source) override;
  void on_network_source_status_forward2(std::int64_t a, std::int64_t b, std::int64_t c) override;
  void on_network_source_status_forward3(std::int64_t a, std::int64_t b, std::int64_t c) override;
  void on_network_source_bitrate(std::uint32_t bitrate, bool drops) override;
  void on_network_source_stream_name(const std::string& host, const std::string& name, bool report) override;
  void on_adaptive_info(const std::vector<std::uint32_t>& bitrates) override;

  // From the adaptive switch
  void on_source_switched(const std::deque<delivery>& pending) override;
  void on_switch_ended(std::uint32_t bitrate) override { client_.on_adaptive_bitrate(bitrate); }
  void on_switch_error(data_error error) override { owner_.connect_failed(error); }

  // From the output queue
  bool on_ready_buffer(const delayed_buffer& packet, bool frame_flag, bool end_of_file) override;
  bool on_progressive_buffer(const buffer_ptr& packet, std::uint32_t sequence) override;
  void on_first_ready() override { client_.on_first_ready(); }
  void on_frames_available() override { client_.on_frames_available(); }
  void on_queue_notice(std::int32_t a, std::int32_t b, std::int32_t c) override { client_.on_queue_notice(a, b, c); }
  void on_speed_update(double factor) override;
  void on_output_stream_changed(std::uint32_t stream_index) override;
  void on_last_packet() override;

  client_session_handler& owner_;
  worker_thread& worker_;
  const client_session_settings settings_;
  Corva_client_handler& client_;
  client_session_params params_;  // Does not change after the connect call.
  bool connected_reported_ = false;

  stream_facts stream_;
  rendition_table renditions_;
  output_stage output_{*this, worker_, settings_, stream_};
  const pull_factory factory_{worker_, settings_, params_};
  source_slot sources_;
  bitrate_migration migration_{renditions_, sources_, stream_, client_, poster(), settings_.migration_enabled};
  adaptive_switch adaptive_{*this, sources_, factory_, poster()};
  frame_output frames_{stream_, renditions_, adaptive_};
};

}  // namespace ulvo
