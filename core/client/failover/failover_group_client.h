// The client core behind a group's handle. It has no connection: it runs the failover group on a thread of its own,
// and keeps the group's output for the reader.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "client/core/corva_client_impl.h"
#include "client/failover/group_forwarder.h"
#include "client/failover/group_output_queue.h"
#include "failover/group/failover_group.h"

namespace ulvo {

class failover_group_client final : public Corva_client_impl, private data_source_data_handler {
 public:
  explicit failover_group_client(const failover_settings& settings);
  ~failover_group_client() override;

  failover_group& group() const { return *group_; }
  // Returns when the last pass has ended. The destructor calls it, if nobody has.
  void stop_group();
  bool is_reporting_thread() const override {
    return worker_.get_id() == std::this_thread::get_id() || Corva_client_impl::is_reporting_thread();
  }

  // The handler hears "connecting" at once, and "connected" with the first packet, which stays through any outage.
  bool set_handler(Corva_client_handler* handler) override;
  bool configure_channel(const std::vector<channel_entry>& /*channels*/, bool /*automatic_migration*/) override {
    return false;
  }
  // It takes effect at once, and the reader goes on getting the stream.
  bool configure_ts_output_stream(const ts_output_settings& output) override {
    return forwarder_.set_udp_proxy(output);
  }

  // It reports the group's bitrate, and never an end or a discontinuity.
  std::optional<read_result> read(byte_span room, bool adaptive) override;
  std::optional<output_frame> lend_frame() override { return std::nullopt; }

  session_statistics get_statistics() const override;
  std::optional<session_descriptors> get_descriptors() const override;

 private:
  void thread_function();
  void report(connection_status status) const;

  bool on_data_source_new_data(const delivery& data) override;
  bool on_data_source_new_info(std::shared_ptr<data_source> /*source*/,
                               const std::optional<source_description>& /*description*/) override {
    return true;
  }

  asio::io_context io_;
  group_output_queue output_;
  group_forwarder forwarder_{io_};
  const std::shared_ptr<failover_group> group_;
  std::atomic<bool> connected_ = false;
  std::thread worker_;
};

}  // namespace ulvo
