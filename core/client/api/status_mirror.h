// A handle's view of its connection. It keeps the latest of what the client thread reports, for the calls that wait
// and ask, and passes each report on to the application's callbacks.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "session/session_handlers.h"
#include "ulvo.h"

namespace ulvo {

inline constexpr std::chrono::milliseconds connect_patience{5500};

// Any thread may call it, and so may the callbacks.
class ulvo_pseudo_client : public Corva_client_handler {
 public:
  // Null means none. Both wait for a callback that is running on another thread.
  void set_callbacks(ulvo_handle* handle, const ulvo_callbacks* callbacks);
  // Also forgets the stream's description.
  void detach();

  // Call the first before a connect starts. The second gives the status that ended the attempt, once the application
  // has been told of it, or nothing if time runs out. "Reconnecting" ends no attempt.
  void expect_connect();
  std::optional<connection_status> wait4connect(std::chrono::milliseconds patience = connect_patience);

  connection_status status() const { return status_; }
  // Connecting, connected or reconnecting.
  bool is_busy() const;
  // In seconds since 1970.
  std::int64_t status_time() const { return status_time_; }
  // How often the status has become "connected" after the first time.
  std::int64_t reconnections() const;
  // As given with the stream's last description.
  bool is_on_demand() const { return on_demand_; }

  // An empty record while there is no description. The texts stay valid until the next call.
  ulvo_stream_info get_stream_info();
  // Repeats the description, if there is one, to the application.
  void report_stream_info();

  void on_connection_status(connection_status status) override;
  void on_stream_info(const source_stream_info& info, bool on_demand) override;
  void on_stream_info_cleared() override;
  void on_bitrate_changed(std::int32_t stream_index, std::uint32_t bitrate, const std::string& name) override;
  bool on_raw_data(const buffer_ptr& /*packet*/, bool /*frame_flag*/, bool /*end_of_file*/,
                   std::int32_t /*stream_index*/) override {
    return false;
  }

 private:
  using shared_info = std::shared_ptr<const source_stream_info>;

  void store_info(shared_info info);
  void settle_connect(connection_status status);
  template <typename Callback, typename... Arguments>
  void call(Callback ulvo_callbacks::*callback, Arguments... arguments);

  std::atomic<connection_status> status_{connection_status::disconnected};
  std::atomic<std::int64_t> status_time_{0};
  std::atomic<std::int64_t> connections_{0};
  std::atomic<bool> on_demand_{false};

  // Held during a callback, so that none outlives its removal.
  std::recursive_mutex callback_mutex_;
  ulvo_handle* handle_ = nullptr;
  ulvo_callbacks callbacks_{};

  // Never held during a callback.
  std::mutex mutex_;
  std::condition_variable settled_;
  bool connecting_seen_ = false;
  std::optional<connection_status> outcome_;
  shared_info info_;
  shared_info queried_info_;
};

}  // namespace ulvo
