// One program of a multiplexed stream. It has no network of its own: its parent hands it the program's packets, and
// answers for it whatever concerns the connection. It keeps the parent alive until it is stopped.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "sources/data_source.h"

namespace ulvo {

struct custom_message_msg;

struct program_settings {
  std::string name;
  std::int32_t source_index = -1;
  std::optional<source_description> description;
  std::optional<peer_record> record;
};

class demultiplexed_source final : public data_source {
 public:
  demultiplexed_source(const program_settings& settings, std::shared_ptr<data_source> parent);

  // Hands on the native packet alone; decoding it is left to the data handler.
  bool deliver_packet(delivery data);
  // False without a data handler.
  bool forward_custom_message(const custom_message_msg& message);

  bool stop() override;
  source_type get_source_type() const override { return source_type::demultiplexed; }
  std::optional<peer_record> get_peer_record() const override { return record_; }
  // This program's packets, bytes and rates. Nothing after stop.
  std::optional<source_statistics> get_statistics() override;

  // The parent's answers.
  bool disconnect(data_error reason) override;
  bool reset_statistics() override;
  std::optional<remote_statistics> get_remote_statistics() const override;
  std::string get_remote_address() const override;
  host_and_port get_remote_endpoint() const override;
  std::string get_local_address() const override;
  std::int32_t get_latency() const override;
  std::int32_t get_max_packet_rate() const override;
  std::uint32_t get_ssrc() const override;
  std::int64_t get_uptime() const override;
  std::int32_t get_source_index() const override;

 private:
  struct rate_window {
    std::int64_t start_ms = 0;
    std::uint64_t packets = 0;
    std::uint64_t bytes = 0;
    receive_statistics closed;

    void close_if_due(std::int64_t now);
  };

  // The result's default value when there is no parent.
  template <class Query, class... Arguments>
  auto ask_parent(Query query, Arguments... arguments) const;

  guarded<std::shared_ptr<data_source>> parent_;
  const std::optional<peer_record> record_;
  guarded<rate_window> window_;
};

}  // namespace ulvo
