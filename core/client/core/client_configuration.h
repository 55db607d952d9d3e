// Checks and keeps a client's settings. Each connection is built from a copy, so a change waits for the next one.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/core/cache_files.h"
#include "client/core/client_log_tag.h"
#include "client/core/client_settings.h"
#include "sources/guarded.h"

namespace ulvo {

// Any thread may call it. A call that is refused changes nothing.
class client_configuration {
 public:
  explicit client_configuration(client_log_tag& log_tag) : log_tag_(log_tag) {}

  client_settings current() const { return settings_.load(); }
  // Rises with each change that a running download would not follow.
  std::uint32_t revision() const { return revision_; }

  bool configure_id(const node_guid& id, const session_guid& session);
  // A size of 0 removes the cache. The file is not touched if `memory` is given.
  bool configure_progressive(std::int32_t size_bytes, const std::string& file_name, std::uint8_t* memory);
  bool set_speed_limits(const speed_limits& limits);
  void configure_decryption(const decryption_settings& decryption);
  void configure_custom_io(const std::shared_ptr<const custom_io_params>& io);
  void configure_local_nic(const std::string& address, std::uint16_t port);
  void set_session_option(std::int32_t frames_capacity);
  void set_session_flag();

 private:
  // These go through the core, which has a say in them.
  friend class Corva_client_impl;
  // Refuses a name that leads out of the server's folder.
  bool configure_channel(const std::vector<channel_entry>& channels, bool automatic_migration);
  bool configure_error_correction(const error_correction_settings& correction);
  void configure_ts_output_stream(const ts_output_settings& output);

  client_log_tag& log_tag_;
  cache_files cache_files_;
  guarded<client_settings> settings_;
  std::atomic<std::uint32_t> revision_{0};
};

}  // namespace ulvo
