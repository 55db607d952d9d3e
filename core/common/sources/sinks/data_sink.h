// The base of every consumer of native media packets: its identity, its state and its link to its owner.
//
// A sink has no thread of its own and is always held by a shared pointer. One thread feeds it; any thread may call
// the queries.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/buffer/object_counter.h"
#include "foundation/status/alertable.h"
#include "foundation/status/connection_state.h"
#include "foundation/status/data_error.h"
#include "foundation/text/ulvo_guid.h"
#include "network/tls/certificate_report.h"
#include "sources/delivery.h"
#include "sources/guarded.h"
#include "sources/sinks/sink_type.h"
#include "sources/source_description.h"
#include "sources/source_statistics.h"

namespace ulvo {

class chunked_buffer_pool;
class data_sink;

class data_sink_handler {
 public:
  virtual ~data_sink_handler() = default;

  // The sink can take no more data, and is about to stop.
  virtual void on_data_sink_gave_up(std::shared_ptr<data_sink> sink) = 0;
};

class sink_alert_listener {
 public:
  virtual ~sink_alert_listener() = default;

  virtual void on_sink_alert_raised(std::shared_ptr<data_sink> sink, stream_health alert) = 0;
  virtual void on_sink_alert_cleared(std::shared_ptr<data_sink> sink, stream_health alert) = 0;
};

struct data_sink_settings {
  std::shared_ptr<data_sink_handler> handler;  // May be null.
  std::string id;
  std::string stream;
  node_guid source_guid;
};

// The pools that a source's packets come from.
struct source_pools {
  std::shared_ptr<chunked_buffer_pool> buffers;
  std::shared_ptr<chunked_buffer_pool> raw_buffers;
  std::vector<std::shared_ptr<chunked_buffer_pool>> extra_buffers;
};

class data_sink : public alertable, public std::enable_shared_from_this<data_sink> {
 public:
  explicit data_sink(data_sink_settings settings);
  ~data_sink() override;

  static std::int64_t live_instances();

  void set_handler(std::shared_ptr<data_sink_handler> handler) { handler_.store(std::move(handler)); }
  // The listener is not owned: unlink it before destroying it.
  void set_alert_listener(sink_alert_listener* listener) { alert_listener_ = listener; }

  virtual bool start() { return true; }
  // Lets go of the handler.
  virtual bool stop();
  // Begins the statistics anew.
  virtual bool flush() = 0;

  // These four belong to the thread that feeds the sink.
  void set_source_buffers(source_pools pools);
  // The stream that packets with this SSRC belong to from now on. `key` is empty when none came with it.
  virtual bool set_source_info(const std::optional<source_description>& /*description*/, std::uint32_t /*ssrc*/,
                               const std::vector<std::uint8_t>& /*key*/) {
    return true;
  }
  virtual bool send_data(const delivery& /*data*/, std::uint32_t /*ssrc*/) { return true; }
  void set_last_pts(std::uint64_t pts);
  std::optional<std::uint64_t> last_pts() const { return last_pts_; }

  // Identity.
  virtual sink_type get_sink_type() const = 0;
  bool is_regular_type() const { return is_regular_sink_type(get_sink_type()); }
  const std::string& get_id() const { return id_; }
  // The id without its last dot and what follows that.
  virtual std::string get_short_name() const { return id_.substr(0, id_.rfind('.')); }
  const node_guid& get_source_guid() const { return source_guid_; }
  const std::string& get_initial_stream() const { return initial_stream_; }
  std::string get_stream() const { return stream_.load(); }
  void set_stream(std::string stream) { stream_.store(std::move(stream)); }
  std::string get_info_text() const { return info_text_.load(); }
  void set_info_text(std::string text) { info_text_.store(std::move(text)); }

  // State.
  connection_state get_connection_state() const { return status_; }
  data_error get_error_code() const { return error_; }
  std::string_view get_error_text() const { return error_code_name(error_); }
  // False from a sink that takes no error from outside.
  virtual bool set_error(data_error /*error*/) { return false; }
  // In whole seconds.
  virtual std::int64_t get_uptime() const;
  virtual certificate_report get_certificate_info() const { return default_certificate_info(); }

  // Nothing from a sink that keeps none.
  virtual std::optional<source_statistics> get_statistics() { return std::nullopt; }
  virtual std::optional<remote_statistics> get_remote_statistics() { return std::nullopt; }

 protected:
  void on_alert_raised(stream_health alert) override;
  void on_alert_cleared(stream_health alert) override;

  std::shared_ptr<data_sink_handler> handler() const { return handler_.load(); }
  void set_status(connection_state status) { status_ = status; }
  void store_error(data_error error) { error_ = error; }

 private:
  const counted_object counted_;
  const std::string id_;
  const std::string initial_stream_;
  const node_guid source_guid_;
  const std::int64_t start_time_ms_;
  guarded<std::string> stream_;
  guarded<std::string> info_text_;

  guarded<std::shared_ptr<data_sink_handler>> handler_;
  std::atomic<sink_alert_listener*> alert_listener_ = nullptr;
  std::atomic<connection_state> status_ = connection_state::offline;
  std::atomic<data_error> error_ = data_error::none;

  source_pools pools_;
  std::optional<std::uint64_t> last_pts_;
};

}  // namespace ulvo
