// One receiver connection: it builds a source, queues what that delivers, and serves frames to the reader.
//
// Hold it by a shared pointer, configure it, connect it once, and disconnect it on the client thread before letting
// go. The owner and the client thread must outlive it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "protocol/messages/stream_control.h"
#include "session/output_frame.h"
#include "session/progressive_cache.h"
#include "session/session_handlers.h"
#include "session/session_settings.h"
#include "session/session_statistics.h"

namespace ulvo {

class ready_queue;
class worker_thread;
struct rist_mp_config;

struct adaptive_info {
  std::set<std::uint32_t> ladder;
  std::uint32_t current_bitrate = 0;
};

struct session_descriptors {
  int thread_id = 0;
  int socket = 0;  // 0 without one.
};

class client_session : public std::enable_shared_from_this<client_session> {
 public:
  client_session(client_session_handler& owner, worker_thread& client_thread, client_session_settings settings);
  ~client_session();

  // Configuration, before the connect.
  bool set_ts_output(const ts_output_settings& output);
  void set_progressive(progressive_cache cache);
  void set_decryption(std::string type, std::string key_hex);
  bool set_adaptive_limits(speed_limits limits);

  // Each resolves the host and leaves the rest to the client thread. On false, connect_failed has been called.
  bool connect_udp(client_session_params params, const std::vector<rendition>& renditions, std::int32_t start_index);
  bool connect_download(client_session_params params, const std::vector<rendition>& renditions);
  bool connect_rist(const rist_mp_config& config, const std::string& local_nic, std::uint16_t local_port,
                    std::int32_t latency_ms);

  // For the client thread.
  void disconnect(bool send_message, data_error reason);
  bool set_pause(bool pause);
  bool seek(seek_mode mode, std::uint64_t position);
  bool change_stream(const std::vector<rendition>& renditions, std::uint64_t position);
  bool set_bitrate(std::uint64_t bitrate);

  // For the one reader.
  output_frame GetFrame();
  output_frame GetFrameAndroid();

  // For any thread.
  bool manual_migrate(std::int64_t bitrate, bool smooth);
  bool adaptive_bitrate_switch(std::uint32_t bitrate);
  std::optional<adaptive_info> get_adaptive_info() const;
  std::optional<source_stream_info> get_source_stream_info() const;
  session_statistics query_statistics() const;
  session_descriptors get_descriptors() const;
  std::uint8_t get_video_profile() const;
  // Null until the stream has been described. Ask it for has_output, get_fullness and get_buffered_bytes.
  std::shared_ptr<ready_queue> output_queue() const;
};

}  // namespace ulvo
