// A session on a client thread of its own, with an owner that records what it is told.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/thread/worker_thread.h"
#include "session/client_session.h"
#include "sources/guarded.h"
#include "support/bytes.h"
#include "support/sender/test_sender.h"

namespace ulvo::testing {

struct session_events {
  std::vector<connection_status> statuses;
  std::vector<data_error> failures;
  std::vector<source_stream_info> infos;
  int infos_cleared = 0;
  std::vector<std::pair<bool, int>> resume_points;
  int seeks_done = 0;
  std::vector<bool> stream_changes;
  std::vector<std::string> migrated_to;
  std::vector<std::uint32_t> adaptive_bitrates;
  byte_vector taken;  // See take_raw_data.
};

struct received_stream {
  byte_vector bytes;
  std::vector<output_frame> frames;  // Without their buffers.

  std::ptrdiff_t count(bool output_frame::*flag) const { return std::ranges::count(frames, true, flag); }
};

class session_rig final : client_session_handler, Corva_client_handler {
 public:
  // It adds the handler, and a pool unless told not to.
  explicit session_rig(client_session_settings settings = {}, bool with_pool = true);
  ~session_rig() override;

  client_session* operator->() const { return session_.get(); }

  // These take the port from the sender and wait until the session is connected or has failed.
  bool connect(const test_sender& sender, const std::vector<rendition>& renditions = {{"stream", 1'000'000}},
               int start_index = 0);
  bool download(const test_sender& sender, const std::string& name = "stream");

  void on_client_thread(const std::function<void()>& job);
  session_events events() const { return events_.load(); }
  [[nodiscard]] bool wait_for(const std::function<bool(const session_events&)>& condition) const;
  // From now on the handler takes all packets, and none reaches the reader.
  void take_raw_data() { takes_raw_data_ = true; }

  // These add to `received`, and stop early when the session fails or patience runs out.
  bool read_until(const std::function<bool()>& done);
  byte_vector read(std::size_t size);
  byte_vector read_to_end_of_file();
  // Without waiting.
  void read_what_is_ready();

  client_session_params params{.client_id = node_guid("node"),
                               .unique_id = "unique",
                               .peer = {.max_latency = 500, .latency_mode = latency_mode::dynamic},
                               .host = "127.0.0.1"};
  received_stream received;

 private:
  bool await_connection();
  bool take_frame();

  void on_resume_point(bool on_demand, std::int32_t duration_s) override;
  void connect_failed(data_error error) override;
  void on_seek_done() override;
  void on_download_connected(bool ok) override;
  void on_connection_status(connection_status status) override;
  void on_stream_info(const source_stream_info& info, bool on_demand) override;
  void on_stream_info_cleared() override;
  void on_bitrate_changed(std::int32_t stream_index, std::uint32_t bitrate, const std::string& name) override;
  void on_adaptive_bitrate(std::uint32_t bitrate) override;
  bool on_raw_data(const buffer_ptr& packet, bool frame_flag, bool end_of_file, std::int32_t stream_index) override;

  guarded<session_events> events_;
  std::atomic<bool> failed_ = false;
  std::atomic<bool> takes_raw_data_ = false;
  const std::shared_ptr<worker_thread> worker_;
  std::shared_ptr<client_session> session_;
};

}  // namespace ulvo::testing
